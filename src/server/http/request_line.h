#pragma once
#include <string_view>

namespace qrv::server {

// A first look at the start of an HTTP/1.x request, before the HTTP layer takes the connection:
// "METHOD SP target SP HTTP/1.x CRLF", then header lines up to the empty one. Anything else (a TLS
// hello on the plain port, binary or garbage, an over-long line or header block, a NUL byte in the
// headers, a NUL byte or %00 in the target) is Bad as soon as it shows; a header block longer than
// kMaxHeaderBlock is TooLarge (431).
class RequestLine {
public:
    enum class Verdict { NeedMore, Good, Bad, TooLarge };
    static constexpr std::size_t kMaxLength = 4096;       // the request line
    static constexpr std::size_t kMaxHeaderBlock = 16384; // the line and the headers
    static Verdict check(std::string_view start);
    // The raw target (as sent, before decoding) holds a NUL byte or an encoded one.
    static bool targetHasNul(std::string_view target);
};

} // namespace qrv::server
