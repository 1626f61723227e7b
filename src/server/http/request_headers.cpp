#include "server/http/request_headers.h"

#include <microhttpd.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace qrv::server {
namespace {

struct Scan {
    int lengths = 0;
    std::string_view length;
    bool transferEncoding = false;
    bool chunked = false;
    bool nul = false;
    std::string_view authorization;
    const char* idempotencyKey = nullptr;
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
    return size == name.size() && ::strncasecmp(key, name.data(), size) == 0;
}

MHD_Result scanHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                      std::size_t valueSize)
{
    auto* s = static_cast<Scan*>(cls);
    if (std::memchr(key, 0, keySize) || (value && std::memchr(value, 0, valueSize)) ||
        std::strlen(key) != keySize || (value && std::strlen(value) != valueSize))
        s->nul = true;
    if (sameName(key, keySize, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        ++s->lengths;
        s->length = value ? std::string_view(value, valueSize) : std::string_view();
    } else if (sameName(key, keySize, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
        s->transferEncoding = true;
        s->chunked = value && std::string_view(value, valueSize) == "chunked";
    } else if (sameName(key, keySize, MHD_HTTP_HEADER_AUTHORIZATION)) {
        s->authorization = value ? std::string_view(value, valueSize) : std::string_view();
    } else if (sameName(key, keySize, "Idempotency-Key")) {
        s->idempotencyKey = value ? value : "";
    }
    return MHD_YES;
}

} // namespace

RequestHeaders RequestHeaders::read(MHD_Connection* c)
{
    Scan s;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, &scanHeader, &s);
    RequestHeaders h;
    h.chunked = s.chunked;
    constexpr std::string_view bearer = "Bearer ";
    if (s.authorization.size() > bearer.size() && s.authorization.starts_with(bearer))
        h.token = std::string(s.authorization.substr(bearer.size()));
    if (s.idempotencyKey) {
        h.hasIdempotencyKey = true;
        h.idempotencyKey = idempotencyKeyOf(s.idempotencyKey);
    }
    const auto refuse = [&](const QString& why) {
        h.valid = false;
        h.problem = why;
        return h;
    };
    if (s.nul)
        return refuse(QStringLiteral("Requisição HTTP inválida: byte nulo num cabeçalho."));
    if (s.lengths > 1)
        return refuse(QStringLiteral("Requisição HTTP inválida: cabeçalho Content-Length repetido."));
    if (s.lengths == 1 && s.transferEncoding)
        return refuse(
            QStringLiteral("Requisição HTTP inválida: Content-Length junto com Transfer-Encoding."));
    if (s.transferEncoding && !s.chunked)
        return refuse(QStringLiteral("Requisição HTTP inválida: Transfer-Encoding não suportado."));
    if (s.lengths == 1) {
        std::uint64_t n = 0;
        const char* end = s.length.data() + s.length.size();
        const auto [ptr, ec] = std::from_chars(s.length.data(), end, n);
        if (s.length.empty() || ec != std::errc() || ptr != end)
            return refuse(QStringLiteral("Requisição HTTP inválida: Content-Length mal formado."));
        h.length = n;
    }
    return h;
}

std::string RequestHeaders::idempotencyKeyOf(std::string_view header)
{
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t'))
        header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    if (header.size() >= 2 && header.front() == '"' && header.back() == '"')
        header = header.substr(1, header.size() - 2);
    if (header.empty() || header.size() > kMaxKey)
        return {};
    for (char c : header)
        if (!isKeyCharacter(c))
            return {};
    return std::string(header);
}

} // namespace qrv::server
