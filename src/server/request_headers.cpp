/*
 * Reads a connection's headers in one pass and refuses a request whose body length could be
 * understood in two ways. MHD calls scanHeader for each header, which fills one shared Scan
 * record. The read method then judges that record, and the first rule broken decides the message.
 * A request with neither length header is valid and has no length.
 */
#include "request_headers.h"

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
};

bool sameName(const char* key, std::size_t size, std::string_view name)
{
    return size == name.size() && ::strncasecmp(key, name.data(), size) == 0;
}

MHD_Result scanHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                      std::size_t valueSize)
{
    auto* s = static_cast<Scan*>(cls);
    // The callback gets explicit sizes, so a name or value may hold a zero byte that a C string
    // reader would take as its end. memchr looks within the size, and strlen confirms that the
    // text ends there.
    if (std::memchr(key, 0, keySize) || (value && std::memchr(value, 0, valueSize)) ||
        std::strlen(key) != keySize || (value && std::strlen(value) != valueSize))
        s->nul = true;
    if (sameName(key, keySize, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        ++s->lengths;
        s->length = value ? std::string_view(value, valueSize) : std::string_view();
    } else if (sameName(key, keySize, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
        s->transferEncoding = true;
        s->chunked = value && std::string_view(value, valueSize) == "chunked";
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
    // from_chars takes digits only here, with no plus sign or leading space: "42" gives 42, while
    // "+42", "42x", an empty value and a number beyond 64 bits are refused.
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

} // namespace qrv::server
