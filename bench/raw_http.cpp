/*
 * Speaks just enough HTTP/1.1 over a blocking IPv4 socket to send a ready-made request and read
 * its answer. exchange() drops a connection the server has ended, connects if there is none,
 * sends, and leaves the parsing to readAnswer(). A failure closes the socket, so the next exchange
 * starts on a new connection with an empty buffer.
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

RawHttp::RawHttp(std::string source, int port, std::chrono::milliseconds timeout)
    : m_source(std::move(source)), m_port(port), m_timeout(timeout)
{
}

RawHttp::~RawHttp()
{
    close();
}

void RawHttp::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Bytes left over belong to the old connection and must not be read as the start of an answer
    // on the next.
    m_buffer.clear();
}

bool RawHttp::connect()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, m_source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The limit holds for each send or recv, not for the whole exchange: 1500 ms becomes 1 s and
    // 500000 us.
    timeval tv{};
    tv.tv_sec = m_timeout.count() / 1000;
    tv.tv_usec = (m_timeout.count() % 1000) * 1000;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // The source port stays 0, so the kernel picks one; only the address is fixed.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close();
        return false;
    }
    return true;
}

bool RawHttp::closedWhileIdle() const
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    // Readable means data or an end of stream. Peeking leaves data in place, and a result of 0 or
    // an error counts as closed.
    char c;
    return ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

RawHttp::Outcome RawHttp::exchange(std::string_view request)
{
    if (m_fd >= 0 && closedWhileIdle())
        close();
    if (m_fd < 0 && !connect())
        return Outcome::ConnectFailed;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // send() may take only a part, hence the loop; MSG_NOSIGNAL turns a broken connection into
        // an error instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close();
            return Outcome::ClosedUnanswered;
        }
        sent += static_cast<std::size_t>(n);
    }
    return readAnswer();
}

RawHttp::Outcome RawHttp::readAnswer()
{
    m_status = 0;
    m_body.clear();
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    bool closing = false;
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = m_buffer.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                // "HTTP/1.1 200 OK" is read from after its first space: 200.
                m_status = std::atoi(m_buffer.c_str() + m_buffer.find(' ') + 1);
                std::string head = m_buffer.substr(0, headerEnd);
                for (char& c : head)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Header names have no fixed case, so the search runs on a lower-case copy; 15 is
                // the length of "content-length:".
                const std::size_t at = head.find("content-length:");
                length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 15, nullptr, 10);
                closing = head.find("connection: close") != std::string::npos;
                headerEnd += 4;
            }
        }
        if (headerEnd != std::string::npos && m_buffer.size() >= headerEnd + length) {
            m_body = m_buffer.substr(headerEnd, length);
            m_buffer.erase(0, headerEnd + length);
            if (closing) // answered, and the server ends the connection: the next call opens another
                close();
            return Outcome::Answered;
        }
        char chunk[16384];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // errno is read before close(), which may change it; n == 0 is the server ending the
        // connection.
        const bool timedOut = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        close();
        return timedOut ? Outcome::TimedOut : Outcome::ClosedUnanswered;
    }
}
