#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <string_view>

namespace qrv::server {

// The PROXY protocol's version 2 header a balancer puts before a connection's first byte: who the
// client really is. Read only from the addresses the server is told to trust.
class ProxyHeader {
public:
    enum class Verdict {
        NeedMore, // a prefix of a header: wait for more bytes
        Bad,      // not a header, or a malformed one
        Local,    // the balancer's own connection (its health check): no client behind it
        Proxied,  // a client's connection; the address is in `client`
    };
    struct Result {
        Verdict verdict = Verdict::NeedMore;
        std::size_t length = 0; // of the whole header, to be consumed (Local, Proxied)
        sockaddr_storage client{};
        socklen_t clientLength = 0;
        const char* why = ""; // for Bad: what was wrong, for the log
    };

    // A header with its addresses and options is never longer than this here.
    static constexpr std::size_t kMaxLength = 16 + 512;
    static constexpr std::size_t kSignatureLength = 12;

    static Result parse(std::string_view bytes);
    // The bytes start like a PROXY header (either version): a balancer's, sent where none is
    // expected.
    static bool looksLikeOne(std::string_view bytes);
};

} // namespace qrv::server
