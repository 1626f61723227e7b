#include "http_channel.h"

#include "core/brief_watch.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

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

void setTimeouts(int fd, std::chrono::milliseconds t)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A blocking connect bounded by timeout, to the first address that answers.
int connectTo(const std::string& host, int port, std::chrono::milliseconds timeout)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        failWith(Failure::Connect);
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        bool up = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!up && errno == EINPROGRESS) {
            // A signal (a child process ending) may cut the wait short: wait out the rest.
            const auto until = std::chrono::steady_clock::now() + timeout;
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            } while (ready < 0 && errno == EINTR);
            int err = 0;
            socklen_t len = sizeof err;
            up = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!up) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        failWith(Failure::Connect);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

struct HttpChannel::Impl {
    std::string host;
    int port;
    bool tls;
    std::chrono::milliseconds connectTimeout, timeout;
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::string in;       // room for the current answer: its first `used` bytes are what was read
    std::size_t used = 0; // (the room is only ever grown, so that it is cleared once, not per read)
    std::string body;     // the answer's body (chunked answers are joined here)

    ~Impl()
    {
        close();
        if (ctx)
            SSL_CTX_free(ctx);
    }

    void close()
    {
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    // A kept connection the server has closed while it was idle reads as the end of the stream.
    bool stillOpen() const
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0)
            return true;
        char c;
        return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    void open()
    {
        if (fd >= 0 && stillOpen())
            return;
        close();
        fd = connectTo(host, port, connectTimeout);
        setTimeouts(fd, timeout);
        if (tls)
            startTls();
    }

    void startTls()
    {
        if (!ctx) {
            ctx = SSL_CTX_new(TLS_client_method());
            if (!ctx || SSL_CTX_set_default_verify_paths(ctx) != 1)
                failWith(Failure::Tls);
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        }
        ssl = SSL_new(ctx);
        const bool ok = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                        SSL_set1_host(ssl, host.c_str()) == 1 && SSL_connect(ssl) == 1;
        ERR_clear_error();
        if (!ok) {
            close();
            failWith(Failure::Tls);
        }
    }

    // Whether a read or write that gave n was only cut short by a signal: the call is then
    // repeated. A timeout is not (over TLS it reads as "want read", which ends the exchange).
    bool interrupted(int n) const
    {
        if (!ssl)
            return n < 0 && errno == EINTR;
        return n <= 0 && SSL_get_error(ssl, n) == SSL_ERROR_SYSCALL && errno == EINTR;
    }

    void writeAll(std::string_view data)
    {
        while (!data.empty()) {
            const long n = ssl ? SSL_write(ssl, data.data(),
                                           static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)))
                               : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                if (interrupted(static_cast<int>(n)))
                    continue;
                close();
                failWith(Failure::Write);
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::string_view got() const { return {in.data(), used}; }

    // An answer on loopback comes within a fraction of a millisecond: watched for, it is read
    // without the wake-up a blocking read would pay for (the read blocks when it takes longer).
    void awaitReadable() const
    {
        if (ssl && SSL_pending(ssl) > 0)
            return;
        core::watchForInput(fd);
    }

    // Appends what the connection gives, up to `want` bytes, to what was read; false at the end of
    // the stream.
    bool readMore(std::size_t want = 16384)
    {
        const std::size_t chunk = std::clamp<std::size_t>(want, 16384, 1 << 20);
        if (in.size() < used + chunk)
            in.resize(used + chunk);
        awaitReadable();
        long n;
        do
            n = ssl ? SSL_read(ssl, in.data() + used, static_cast<int>(chunk))
                    : ::recv(fd, in.data() + used, chunk, 0);
        while (n <= 0 && interrupted(static_cast<int>(n)));
        if (n > 0) {
            used += static_cast<std::size_t>(n);
            return true;
        }
        if (ssl) {
            const int e = SSL_get_error(ssl, static_cast<int>(n));
            ERR_clear_error();
            if (e == SSL_ERROR_ZERO_RETURN)
                return false;
        } else if (n == 0) {
            return false;
        }
        close();
        failWith(Failure::Read); // a timeout or a reset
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
        std::size_t headEnd;
        int status;
        for (;;) { // skips interim (1xx) answers
            while ((headEnd = got().find("\r\n\r\n")) == std::string::npos)
                if (!readMore()) {
                    close();
                    failWith(Failure::Read);
                }
            const std::string_view line(in.data(), got().find("\r\n"));
            std::size_t code = 0;
            if (!line.starts_with("HTTP/1.") || line.size() < 12 || !parseSize(line.substr(9, 3), 10, code)) {
                close();
                failWith(Failure::Protocol, "not an HTTP/1.x answer");
            }
            status = static_cast<int>(code);
            if (status >= 200)
                break;
            in.erase(0, headEnd + 4);
            used -= headEnd + 4;
        }

        bool chunked = false, closeAfter = got().starts_with("HTTP/1.0"), lengthKnown = false;
        std::size_t length = 0;
        std::string_view headers(in.data(), headEnd);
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
                lengthKnown = parseSize(value, 10, length);
            else if (equalsNoCase(name, "Transfer-Encoding"))
                chunked = value.size() >= 7 && equalsNoCase(value.substr(value.size() - 7), "chunked");
            else if (equalsNoCase(name, "Connection"))
                closeAfter = equalsNoCase(value, "close")        ? true
                             : equalsNoCase(value, "keep-alive") ? false
                                                                 : closeAfter;
        }

        const std::size_t start = headEnd + 4;
        std::string_view out;
        if (chunked) {
            out = readChunks(start);
        } else if (lengthKnown) {
            if (!readUpTo(start + length)) {
                close();
                failWith(Failure::Read);
            }
            out = got().substr(start, length);
        } else if (status == 204 || status == 304) {
            out = {};
        } else {
            while (readMore()) {
            }
            closeAfter = true;
            out = got().substr(start);
        }
        if (closeAfter)
            close();
        return {status, out};
    }

    std::string_view readChunks(std::size_t at)
    {
        body.clear();
        for (;;) {
            std::size_t eol;
            while ((eol = got().find("\r\n", at)) == std::string::npos)
                if (!readMore())
                    failWith(Failure::Read);
            std::size_t size = 0;
            std::string_view sizeLine(in.data() + at, eol - at);
            sizeLine = sizeLine.substr(0, sizeLine.find(';'));
            if (!parseSize(sizeLine, 16, size)) {
                close();
                failWith(Failure::Protocol, "bad chunk size");
            }
            at = eol + 2;
            if (size == 0) {
                // Trailers, up to the blank line.
                while (got().find("\r\n", at) != at) {
                    while ((eol = got().find("\r\n", at)) == std::string::npos)
                        if (!readMore())
                            failWith(Failure::Read);
                    if (eol == at)
                        break;
                    at = eol + 2;
                }
                return body;
            }
            if (!readUpTo(at + size + 2))
                failWith(Failure::Read);
            body.append(got().substr(at, size));
            at += size + 2;
        }
    }
};

HttpChannel::HttpChannel(std::string host, int port, bool tls, std::chrono::milliseconds connectTimeout,
                         std::chrono::milliseconds timeout)
    : d(std::make_unique<Impl>())
{
    d->host = std::move(host);
    d->port = port;
    d->tls = tls;
    d->connectTimeout = connectTimeout;
    d->timeout = timeout;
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

HttpChannel::Answer HttpChannel::exchange(std::string_view request)
{
    d->open();
    d->writeAll(request);
    return d->read();
}

} // namespace qrv::rpc
