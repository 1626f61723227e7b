/*
 * Plays a fixed list of replies to the clients that connect to a free loopback port. One thread,
 * started by the constructor, accepts connections one after another and steps through the script
 * with a single index, so replies not used on one connection go to the next. The thread hands
 * requests and close reports to the test's thread under m_mutex, and it ends when the script is
 * used up or accept4() fails.
 */
#include "scripted_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

// Bounds every wait of the server: a test that goes wrong ends, it does not hang.
constexpr auto kPatience = 3s;

// Whether the peer closes fd within kPatience without sending anything more (a peer that closes
// with data of ours unread resets the connection instead).
bool peerCloses(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) != 1)
        return false;
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

} // namespace

// One accepted connection, plain or TLS.
class ScriptedServer::Connection {
public:
    Connection(int fd, SSL_CTX* tls) : m_fd(fd)
    {
        // The timeouts apply to each blocking call, over TLS too. A client that stays silent fails
        // receive() after 3 s, and peerCloses() may then watch for 3 s more, so its report can
        // take about 6 s.
        const timeval tv{static_cast<time_t>(std::chrono::seconds(kPatience).count()), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (tls)
            m_ssl = SSL_new(tls);
    }
    ~Connection()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        ::close(m_fd);
        // OpenSSL keeps its error queue per thread, and one thread serves all connections, so
        // errors left here would carry over to the next one.
        ERR_clear_error();
    }
    int fd() const { return m_fd; }
    bool handshake() { return !m_ssl || (SSL_set_fd(m_ssl, m_fd) == 1 && SSL_accept(m_ssl) == 1); }
    long receive(char* to, int size) { return m_ssl ? SSL_read(m_ssl, to, size) : ::recv(m_fd, to, size, 0); }
    void send(const char* data, int size)
    {
        if (m_ssl)
            (void)SSL_write(m_ssl, data, size);
        else
            (void)::send(m_fd, data, size, MSG_NOSIGNAL);
    }
    // Ends the server's side: the client reads the end of the stream (over TLS a close_notify).
    void endWrites()
    {
        // The close_notify must go out before SHUT_WR stops all sending. Reading stays open, which
        // lets peerCloses() watch for the client's end afterwards.
        if (m_ssl)
            (void)SSL_shutdown(m_ssl);
        ::shutdown(m_fd, SHUT_WR);
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
};

ScriptedServer::ScriptedServer(QList<Reply> replies, int piece, const QString& certificateFile,
                               const QString& keyFile)
    : m_replies(std::move(replies)), m_piece(piece)
{
    if (!certificateFile.isEmpty()) {
        m_tls = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(m_tls, certificateFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_tls, keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listener, 4);
    socklen_t len = sizeof a;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer()
{
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    // serve() may still be using m_tls, so the join comes before SSL_CTX_free().
    m_thread.join();
    if (m_tls)
        SSL_CTX_free(m_tls);
}

QList<QByteArray> ScriptedServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

bool ScriptedServer::clientClosedNext(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_reported.wait_for(lock, timeout, [this] { return !m_closes.empty(); }))
        return false;
    const bool closed = m_closes.front();
    m_closes.pop_front();
    return closed;
}

void ScriptedServer::report(bool closed)
{
    {
        const std::lock_guard lock(m_mutex);
        m_closes.push_back(closed);
    }
    m_reported.notify_all();
}

void ScriptedServer::serve()
{
    int next = 0;
    while (next < m_replies.size()) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Counted before the handshake, so a client that refuses the certificate counts too,
        // though it uses up no reply.
        ++m_connections;
        Connection c(fd, m_tls);
        if (c.handshake())
            serveOn(c, next);
        else
            report(peerCloses(fd));
    }
}

void ScriptedServer::serveOn(Connection& c, int& next)
{
    // in lives as long as the connection: bytes read past one request stay in it for the next.
    QByteArray in, request;
    while (next < m_replies.size()) {
        if (!readRequest(c, in, request))
            return report(peerCloses(c.fd()));
        {
            const std::lock_guard lock(m_mutex);
            m_requests << request;
        }
        const Reply& reply = m_replies[next++];
        // A 10-byte reply with m_piece 4 goes out as 4, 4 and 2 bytes; an empty one sends nothing.
        // m_piece must be above 0 for the loop to advance.
        for (qsizetype at = 0; at < reply.bytes.size(); at += m_piece) {
            c.send(reply.bytes.constData() + at, int(std::min<qsizetype>(m_piece, reply.bytes.size() - at)));
            std::this_thread::sleep_for(200us);
        }
        switch (reply.then) {
        case Then::Serve:
            break;
        // Nothing is reported here, so clientClosedNext() gets no entry for such a connection.
        case Then::Close:
            return c.endWrites();
        case Then::HalfClose:
            c.endWrites();
            return report(peerCloses(c.fd()));
        case Then::Wait:
            return report(peerCloses(c.fd()));
        }
    }
}

// Reads one request, up to its blank line and the body its Content-Length gives; false when the
// connection ended (or failed) first.
bool ScriptedServer::readRequest(Connection& c, QByteArray& in, QByteArray& request)
{
    for (;;) {
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = in.left(end).toLower();
            // For "POST / HTTP/1.1\r\nContent-Length: 5" at is 17, and the text from 32 on gives
            // 5. No '\r' follows the last header, so the length passed to mid() is negative and it
            // takes the rest. With end at 34, the request is complete at 43 bytes.
            const qsizetype at = head.indexOf("content-length:");
            const int length =
                at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
            if (in.size() >= end + 4 + length) {
                request = in.left(end + 4 + length);
                in.remove(0, request.size());
                return true;
            }
        }
        char buf[4096];
        const long n = c.receive(buf, sizeof buf);
        if (n <= 0)
            return false;
        in.append(buf, n);
    }
}
