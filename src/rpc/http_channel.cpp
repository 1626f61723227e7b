#include "http_channel.h"

#include "plain_transport_p.h"
#include "tls_transport_p.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace qrv::rpc {
namespace {

using Failure = HttpChannel::Failure;

[[noreturn]] void failWith(Failure kind, std::string detail = {})
{
    throw HttpChannel::Error{kind, std::move(detail)};
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool parseSize(std::string_view s, int base, std::size_t& out)
{
    s = trimmed(s);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return r.ec == std::errc() && r.ptr != s.data();
}

// How an answer's body is delimited and whether the connection ends with it, from its head.
struct Framing {
    bool chunked = false;
    bool lengthKnown = false;
    std::size_t length = 0;
    bool closeAfter = false;
};

// head: the status line and the headers, without the blank line.
Framing framingOf(std::string_view head)
{
    Framing f;
    f.closeAfter = head.starts_with("HTTP/1.0");
    std::string_view headers = head;
    headers.remove_prefix(std::min(headers.size(), headers.find("\r\n") + 2));
    while (!headers.empty()) {
        const std::size_t eol = std::min(headers.find("\r\n"), headers.size());
        const std::string_view h = headers.substr(0, eol);
        headers.remove_prefix(std::min(headers.size(), eol + 2));
        const std::size_t colon = h.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(h.substr(0, colon)), value = trimmed(h.substr(colon + 1));
        if (equalsNoCase(name, "Content-Length"))
            f.lengthKnown = parseSize(value, 10, f.length);
        else if (equalsNoCase(name, "Transfer-Encoding"))
            f.chunked = value.size() >= 7 && equalsNoCase(value.substr(value.size() - 7), "chunked");
        else if (equalsNoCase(name, "Connection"))
            f.closeAfter = equalsNoCase(value, "close")        ? true
                           : equalsNoCase(value, "keep-alive") ? false
                                                               : f.closeAfter;
    }
    return f;
}

} // namespace

struct HttpChannel::Impl {
    std::unique_ptr<detail::Transport> link;
    std::string in;       // room for the current answer: its first `used` bytes are what was read
    std::size_t used = 0; // (the room is only ever grown, so that it is cleared once, not per read)
    std::string body;     // the answer's body (chunked answers are joined here)

    // A connection kept from the last exchange, or a new one.
    void open()
    {
        if (link->usable())
            return;
        switch (link->open()) {
        case detail::Transport::OpenFailure::None:
            return;
        case detail::Transport::OpenFailure::Connect:
            failWith(Failure::Connect);
        case detail::Transport::OpenFailure::Tls:
            failWith(Failure::Tls);
        }
    }

    void writeAll(std::string_view data)
    {
        if (!link->writeAll(data))
            failWith(Failure::Write);
    }

    std::string_view got() const { return {in.data(), used}; }

    // Appends what the connection gives, up to `want` bytes, to what was read; false at the end of
    // the stream.
    bool readMore(std::size_t want = 16384)
    {
        const std::size_t chunk = std::clamp<std::size_t>(want, 16384, 1 << 20);
        if (in.size() < used + chunk)
            in.resize(used + chunk);
        const long n = link->readSome(in.data() + used, chunk);
        if (n < 0)
            failWith(Failure::Read); // a timeout or a reset
        used += static_cast<std::size_t>(n);
        return n > 0;
    }

    // Reads until at least `size` bytes were read; false when the stream ended first.
    bool readUpTo(std::size_t size)
    {
        if (in.capacity() < size)
            in.reserve(size);
        while (used < size)
            if (!readMore(size - used))
                return false;
        return true;
    }

    Answer read()
    {
        used = 0;
        const auto [status, headEnd] = readHead();
        Framing framing = framingOf(std::string_view(in.data(), headEnd));
        const std::size_t start = headEnd + 4;
        std::string_view out;
        if (framing.chunked) {
            out = readChunks(start);
        } else if (framing.lengthKnown) {
            out = readLength(start, framing.length);
        } else if (status != 204 && status != 304) {
            out = readToClose(start);
            framing.closeAfter = true;
        }
        if (framing.closeAfter)
            link->close();
        return {status, out};
    }

    // Reads up to the end of the head of the first final (not 1xx) answer, dropping interim answers
    // from the buffer: its status and where its head ends (at "\r\n\r\n").
    std::pair<int, std::size_t> readHead()
    {
        for (;;) {
            std::size_t headEnd;
            while ((headEnd = got().find("\r\n\r\n")) == std::string::npos)
                if (!readMore())
                    failWith(Failure::Read);
            const std::string_view line(in.data(), got().find("\r\n"));
            std::size_t code = 0;
            if (!line.starts_with("HTTP/1.") || line.size() < 12 || !parseSize(line.substr(9, 3), 10, code))
                failWith(Failure::Protocol, "not an HTTP/1.x answer");
            if (code >= 200)
                return {static_cast<int>(code), headEnd};
            in.erase(0, headEnd + 4);
            used -= headEnd + 4;
        }
    }

    std::string_view readLength(std::size_t start, std::size_t length)
    {
        if (length > in.max_size() - start)
            failWith(Failure::Protocol, "bad length");
        if (!readUpTo(start + length))
            failWith(Failure::Read);
        return got().substr(start, length);
    }

    std::string_view readToClose(std::size_t start)
    {
        while (readMore()) {
        }
        return got().substr(start);
    }

    std::string_view readChunks(std::size_t at)
    {
        body.clear();
        for (;;) {
            const std::size_t eol = readLineEnd(at);
            std::size_t size = 0;
            std::string_view sizeLine(in.data() + at, eol - at);
            sizeLine = sizeLine.substr(0, sizeLine.find(';'));
            if (!parseSize(sizeLine, 16, size) || size > in.max_size() - eol - 4)
                failWith(Failure::Protocol, "bad chunk size");
            at = eol + 2;
            if (size == 0) {
                skipTrailers(at);
                return body;
            }
            if (!readUpTo(at + size + 2))
                failWith(Failure::Read);
            body.append(got().substr(at, size));
            at += size + 2;
        }
    }

    // Reads until a line that starts at `at` is whole: where its "\r\n" is.
    std::size_t readLineEnd(std::size_t at)
    {
        std::size_t eol;
        while ((eol = got().find("\r\n", at)) == std::string::npos)
            if (!readMore())
                failWith(Failure::Read);
        return eol;
    }

    // Reads the trailers after the last chunk, up to the blank line.
    void skipTrailers(std::size_t at)
    {
        for (std::size_t eol; (eol = readLineEnd(at)) != at;)
            at = eol + 2;
    }
};

HttpChannel::HttpChannel(std::string host, int port, bool tls, std::chrono::milliseconds connectTimeout,
                         std::chrono::milliseconds timeout)
    : d(std::make_unique<Impl>())
{
    if (tls)
        d->link = std::make_unique<detail::TlsTransport>(std::move(host), port, connectTimeout, timeout);
    else
        d->link = std::make_unique<detail::PlainTransport>(std::move(host), port, connectTimeout, timeout);
}

HttpChannel::~HttpChannel() = default;

void HttpChannel::releaseLargeBuffers()
{
    constexpr std::size_t kKeep = 1 << 20;
    if (d->in.capacity() > kKeep) {
        std::string().swap(d->in);
        d->used = 0;
    }
    if (d->body.capacity() > kKeep)
        std::string().swap(d->body);
}

std::string HttpChannel::takeBody(std::string_view body, std::size_t& offset)
{
    for (std::string* buffer : {&d->in, &d->body}) {
        const char* begin = buffer->data();
        if (body.data() >= begin && body.data() + body.size() <= begin + buffer->size()) {
            offset = static_cast<std::size_t>(body.data() - begin);
            std::string taken = std::move(*buffer);
            buffer->clear();
            d->used = buffer == &d->in ? 0 : d->used;
            return taken;
        }
    }
    offset = 0;
    return std::string(body);
}

// Whatever ends the exchange early (a failure of the connection, an answer that breaks HTTP, no
// memory for it) closes the connection: what is left on it would be read as the next answer.
HttpChannel::Answer HttpChannel::exchange(std::string_view request)
{
    try {
        d->open();
        d->writeAll(request);
        return d->read();
    } catch (...) {
        d->link->close();
        throw;
    }
}

} // namespace qrv::rpc
