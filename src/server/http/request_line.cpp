/*
 * Checks the start of a request without keeping state: a call is given the bytes received so far
 * and scans them from the beginning. check walks the method, the target and the version in turn,
 * then hands the rest to headers, which looks for the empty line. Input that runs out partway
 * gives NeedMore, whereas a byte that cannot belong where it stands gives Bad.
 */
#include "server/http/request_line.h"

namespace qrv::server {
namespace {

constexpr std::size_t kMaxMethod = 16;

bool isMethodChar(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isTargetChar(char c)
{
    return c > 0x20 && c < 0x7f;
}

// Whether `have` is `want` or a start of it.
bool startOf(std::string_view have, std::string_view want)
{
    return want.substr(0, have.size()) == have;
}

// From the request line's CRLF on: the header block must end (CRLF CRLF) with no NUL byte in it,
// within kMaxHeaderBlock bytes of the request's start (`seenSoFar` of them are in).
RequestLine::Verdict headers(std::string_view block, std::size_t seenSoFar)
{
    const std::size_t end = block.find("\r\n\r\n");
    // Only bytes before the empty line are searched, so a NUL in the body is no reason to refuse.
    const std::string_view seen = block.substr(0, end == std::string_view::npos ? block.size() : end);
    if (seen.find('\0') != std::string_view::npos)
        return RequestLine::Verdict::Bad;
    if (end != std::string_view::npos)
        return RequestLine::Verdict::Good;
    return seenSoFar > RequestLine::kMaxHeaderBlock ? RequestLine::Verdict::TooLarge
                                                    : RequestLine::Verdict::NeedMore;
}

} // namespace

bool RequestLine::targetHasNul(std::string_view target)
{
    return target.find('\0') != std::string_view::npos || target.find("%00") != std::string_view::npos;
}

RequestLine::Verdict RequestLine::check(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isMethodChar(s[i]))
        ++i;
    // A missing method is bad only once some other byte stands in its place; no bytes at all means
    // NeedMore.
    if (i > kMaxMethod || (i < s.size() && (i == 0 || s[i] != ' ')))
        return Verdict::Bad;
    if (i == s.size())
        return s.size() > kMaxLength ? Verdict::Bad : Verdict::NeedMore;
    const std::size_t targetStart = ++i;
    while (i < s.size() && isTargetChar(s[i]))
        ++i;
    if (i < s.size() && (i == targetStart || s[i] != ' '))
        return Verdict::Bad;
    if (targetHasNul(s.substr(targetStart, i - targetStart)))
        return Verdict::Bad;
    if (i == s.size())
        return s.size() > kMaxLength ? Verdict::Bad : Verdict::NeedMore;
    const std::string_view rest = s.substr(i + 1);
    for (std::string_view ending : {std::string_view("HTTP/1.1\r\n"), std::string_view("HTTP/1.0\r\n")}) {
        // "HTTP/1." begins both endings and waits; "HTTP/1.0" fails the first and waits on the
        // second.
        if (rest.size() < ending.size())
            if (startOf(rest, ending))
                return Verdict::NeedMore;
        // Steps back 2 bytes to the line's own CRLF, so a request with no headers still shows CRLF
        // CRLF.
        if (rest.size() >= ending.size() && rest.substr(0, ending.size()) == ending)
            return headers(s.substr(i + 1 + ending.size() - 2), s.size());
    }
    return Verdict::Bad;
}

} // namespace qrv::server
