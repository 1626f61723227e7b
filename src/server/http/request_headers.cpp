/*
 * Collects a request's headers in one pass, then judges them as a whole. libmicrohttpd calls
 * scanHeader for each header; it only notes facts in a Scan, because a repeated Content-Length, or
 * one beside Transfer-Encoding, shows only when all have been seen. RequestHeaders::read then
 * copies out what the caller needs and refuses at the first rule broken, with a text for the
 * answer. The views in Scan point into the connection's memory, so they serve only within read.
 */
#include "server/http/request_headers.h"

#include <microhttpd.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace qrv::server {
namespace {

struct Scan {
    // Counted rather than flagged, so that a repeat can be refused.
    int lengths = 0;
    std::string_view length;
    bool transferEncoding = false;
    bool chunked = false;
    bool nul = false;
    bool bareCr = false;
    bool chunkedPadded = false;
    bool host = false;
    bool expectsContinue = false;
    std::string_view authorization;
    // Null means absent; a header without a value is stored as "".
    const char* idempotencyKey = nullptr;
    int idempotencyKeys = 0;
};

// Long enough for a UUID or 128 random bits in any common spelling; short enough for an index.
constexpr std::size_t kMaxKey = 64;

bool isKeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '+' || c == '/' || c == '=';
}

bool sameName(const char* key, std::size_t size, std::string_view name)
{
    // Sizes are compared first, so a mere prefix such as "Content" cannot match.
    return size == name.size() && ::strncasecmp(key, name.data(), size) == 0;
}

// Coding and expectation names are case-insensitive, with optional whitespace around (RFC 9110 §5.6).
bool isToken(std::string_view value, std::string_view token)
{
    // Blanks at both ends are cut off before the comparison; a value of blanks alone matches only
    // an empty token.
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return token.empty();
    const auto last = value.find_last_not_of(" \t");
    value = value.substr(first, last - first + 1);
    return value.size() == token.size() && ::strncasecmp(value.data(), token.data(), token.size()) == 0;
}

bool hasCrOrLf(const char* s, std::size_t n)
{
    return s && (std::memchr(s, '\r', n) || std::memchr(s, '\n', n));
}

// Returns MHD_YES even for a bad header: MHD_NO would end the walk before read has all the facts.
MHD_Result scanHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                      std::size_t valueSize)
{
    auto* s = static_cast<Scan*>(cls);
    // Name and value are checked both for a NUL within their stated size and for a C string length
    // that differs from it.
    if (std::memchr(key, 0, keySize) || (value && std::memchr(value, 0, valueSize)) ||
        std::strlen(key) != keySize || (value && std::strlen(value) != valueSize))
        s->nul = true;
    if (hasCrOrLf(key, keySize) || hasCrOrLf(value, valueSize))
        s->bareCr = true;
    // libmicrohttpd reads a line in place, ending its value with the line's CR LF turned to NUL NUL:
    // anything else after the value is a NUL byte within the line (the rest of it hidden) or a line
    // ended by LF alone. Neither is read one way only.
    if (value && valueSize > 0 && value[valueSize + 1] != '\0')
        s->nul = true;
    if (sameName(key, keySize, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        ++s->lengths;
        s->length = value ? std::string_view(value, valueSize) : std::string_view();
    } else if (sameName(key, keySize, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
        s->transferEncoding = true;
        s->chunked = value && isToken(std::string_view(value, valueSize), "chunked");
        // The HTTP layer decodes chunks only when the value is the bare name.
        s->chunkedPadded = s->chunked && !sameName(value, valueSize, "chunked");
    } else if (sameName(key, keySize, MHD_HTTP_HEADER_AUTHORIZATION)) {
        s->authorization = value ? std::string_view(value, valueSize) : std::string_view();
    } else if (sameName(key, keySize, "Idempotency-Key")) {
        s->idempotencyKey = value ? value : "";
        ++s->idempotencyKeys;
    } else if (sameName(key, keySize, MHD_HTTP_HEADER_HOST)) {
        s->host = true;
    } else if (sameName(key, keySize, MHD_HTTP_HEADER_EXPECT)) {
        s->expectsContinue = value && isToken(std::string_view(value, valueSize), "100-continue");
    }
    return MHD_YES;
}

} // namespace

RequestHeaders RequestHeaders::read(MHD_Connection* c, std::string_view version)
{
    Scan s;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, &scanHeader, &s);
    RequestHeaders h;
    h.chunked = s.chunked;
    h.expectsContinue = s.expectsContinue;
    constexpr std::string_view bearer = "Bearer ";
    // The size must exceed the prefix, so "Bearer " with nothing after it leaves the token empty.
    if (s.authorization.size() > bearer.size() && s.authorization.starts_with(bearer))
        h.token = std::string(s.authorization.substr(bearer.size()));
    if (s.idempotencyKey) {
        // Set even when the key turns out invalid, so the caller can tell a bad key from none.
        h.hasIdempotencyKey = true;
        h.idempotencyKey = idempotencyKeyOf(s.idempotencyKey);
    }
    const auto refuse = [&](const QString& why) {
        h.valid = false;
        h.problem = why;
        return h;
    };
    if (s.nul)
        return refuse(
            QStringLiteral("Requisição HTTP inválida: byte nulo ou fim de linha sem CR num cabeçalho."));
    if (s.bareCr)
        return refuse(QStringLiteral("Requisição HTTP inválida: CR isolado num cabeçalho."));
    if (!s.host && version == MHD_HTTP_VERSION_1_1)
        return refuse(QStringLiteral("Requisição HTTP inválida: HTTP/1.1 sem o cabeçalho Host."));
    if (s.idempotencyKeys > 1)
        return refuse(QStringLiteral("Requisição HTTP inválida: cabeçalho Idempotency-Key repetido."));
    if (s.lengths > 1)
        return refuse(QStringLiteral("Requisição HTTP inválida: cabeçalho Content-Length repetido."));
    // With both, two parsers could disagree on where the body ends, and one would read the rest as
    // another request.
    if (s.lengths == 1 && s.transferEncoding)
        return refuse(
            QStringLiteral("Requisição HTTP inválida: Content-Length junto com Transfer-Encoding."));
    if (s.transferEncoding && !s.chunked)
        return refuse(QStringLiteral("Requisição HTTP inválida: Transfer-Encoding não suportado."));
    if (s.chunkedPadded)
        return refuse(
            QStringLiteral("Requisição HTTP inválida: envie \"Transfer-Encoding: chunked\" sem espaços "
                           "em volta do nome."));
    if (s.lengths == 1) {
        std::uint64_t n = 0;
        const char* end = s.length.data() + s.length.size();
        // from_chars takes no sign or blank for an unsigned number, and ptr must reach the end:
        // "12a" stops after 12 and is refused, as is 18446744073709551616, one past the 64-bit
        // range.
        const auto [ptr, ec] = std::from_chars(s.length.data(), end, n);
        if (s.length.empty() || ec != std::errc() || ptr != end)
            return refuse(QStringLiteral("Requisição HTTP inválida: Content-Length mal formado."));
        h.length = n;
    }
    return h;
}

// Blanks go first, then one pair of quotes, then come the length and character tests, so the limit
// of 64 counts the key alone: a quoted 64-character key is 66 bytes and passes.
std::string RequestHeaders::idempotencyKeyOf(std::string_view header)
{
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t'))
        header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    // At least 2, or a lone quote would count as both ends.
    if (header.size() >= 2 && header.front() == '"' && header.back() == '"')
        header = header.substr(1, header.size() - 2);
    if (header.empty() || header.size() > kMaxKey)
        return {};
    // A quote is not a key character, so one left inside or unpaired voids the key.
    for (char c : header)
        if (!isKeyCharacter(c))
            return {};
    return std::string(header);
}

} // namespace qrv::server
