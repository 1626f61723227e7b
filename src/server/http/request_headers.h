#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MHD_Connection;

namespace qrv::server {

// The strict reading of a request's headers, before its body: a request-smuggling or parser
// confusion risk behind a proxy is refused, never guessed at.
struct RequestHeaders {
    bool valid = true;
    QString problem;                     // why not valid, for the answer
    std::optional<std::uint64_t> length; // Content-Length, when given
    bool chunked = false;
    std::string token; // of "Authorization: Bearer <token>"; empty when the request sent none
    bool hasIdempotencyKey = false;
    std::string idempotencyKey; // checked; empty when absent or not a valid key

    bool expectsContinue = false; // Expect: 100-continue
    // version: the request line's ("HTTP/1.1"); an HTTP/1.1 request must name its Host.
    static RequestHeaders read(MHD_Connection* c, std::string_view version);
    // The header's value as sent (a structured-field string "..." or a bare token); empty when it
    // is not a valid key.
    static std::string idempotencyKeyOf(std::string_view header);
};

} // namespace qrv::server
