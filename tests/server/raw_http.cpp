#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

namespace qrv::test {

QByteArray RawHttp::Response::header(const QByteArray& name) const
{
    for (const QByteArray& line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

RawHttp::RawHttp(int port, const char* source, int timeoutMs) : m_timeoutMs(timeoutMs)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawHttp::~RawHttp()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawHttp::send(const QByteArray& bytes)
{
    qsizetype at = 0;
    while (m_fd >= 0 && at < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return m_fd >= 0;
}

// Reads what comes within waitMs; false on close, error or timeout.
bool RawHttp::fill(int waitMs)
{
    pollfd p{m_fd, POLLIN, 0};
    if (m_fd < 0 || ::poll(&p, 1, waitMs) <= 0)
        return false;
    char buf[65536];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    m_in.append(buf, n);
    return true;
}

RawHttp::Response RawHttp::read()
{
    Response r;
    QElapsedTimer t;
    t.start();
    const auto left = [&] { return std::max<int>(1, m_timeoutMs - int(t.elapsed())); };
    qsizetype end = -1;
    while ((end = m_in.indexOf("\r\n\r\n")) < 0)
        if (!fill(left()))
            return r;
    Response got;
    got.head = m_in.left(end);
    m_in.remove(0, end + 4);
    got.status = got.head.startsWith("HTTP/1.") ? got.head.mid(9, 3).toInt() : -1;
    if ((got.status >= 100 && got.status < 200) || got.status == 204 || got.status == 304)
        return got;
    if (got.header("Transfer-Encoding").compare("chunked", Qt::CaseInsensitive) == 0) {
        for (;;) {
            qsizetype line;
            while ((line = m_in.indexOf("\r\n")) < 0)
                if (!fill(left()))
                    return r;
            bool ok = false;
            const qsizetype size = m_in.left(line).split(';').front().trimmed().toLongLong(&ok, 16);
            if (!ok)
                return r;
            while (m_in.size() < line + 2 + size + 2)
                if (!fill(left()))
                    return r;
            got.body += m_in.mid(line + 2, size);
            m_in.remove(0, line + 2 + size + 2);
            if (size == 0)
                return got; // no trailers are sent by the server
        }
    }
    const QByteArray length = got.header("Content-Length");
    const qsizetype size = length.isEmpty() ? 0 : length.toLongLong();
    while (m_in.size() < size)
        if (!fill(left()))
            return r;
    got.body = m_in.left(size);
    m_in.remove(0, size);
    return got;
}

bool RawHttp::closedWithin(int waitMs)
{
    QElapsedTimer t;
    t.start();
    while (m_fd >= 0 && t.elapsed() < waitMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, waitMs - t.elapsed()))) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

RawHttp::Response RawHttp::post(int port, const char* source, const QByteArray& path, const QByteArray& body,
                                const QByteArray& extra)
{
    RawHttp c(port, source, 30000);
    c.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return c.read();
}

QByteArray RawHttp::bearer(const QString& token)
{
    return "Authorization: Bearer " + token.toLatin1() + "\r\n";
}

} // namespace qrv::test
