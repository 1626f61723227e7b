#pragma once
#include <QString>
#include <cstdint>
#include <optional>

struct MHD_Connection;

namespace qrv::server {

// The strict reading of a request's headers, before its body: a request-smuggling or parser
// confusion risk behind a proxy is refused, never guessed at.
struct RequestHeaders {
    bool valid = true;
    QString problem;                     // why not valid, for the answer
    std::optional<std::uint64_t> length; // Content-Length, when given
    bool chunked = false;

    static RequestHeaders read(MHD_Connection* c);
};

} // namespace qrv::server
