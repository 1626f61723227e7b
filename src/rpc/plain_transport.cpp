#include "plain_transport_p.h"

#include "core/brief_watch.h"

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

namespace qrv::rpc::detail {
namespace {

void setTimeouts(int fd, std::chrono::milliseconds t)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Waits for a non-blocking connect to finish, for timeout at most; whether it succeeded.
bool connected(int fd, std::chrono::milliseconds timeout)
{
    // A signal (a child process ending) may cut the wait short: wait out the rest.
    const auto until = std::chrono::steady_clock::now() + timeout;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    return ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// A blocking connect bounded by timeout, to the first address that answers; -1 when none did.
int connectTo(const std::string& host, int port, std::chrono::milliseconds timeout)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        bool up = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!up && errno == EINPROGRESS)
            up = connected(fd, timeout);
        if (!up) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

PlainTransport::PlainTransport(std::string host, int port, std::chrono::milliseconds connectTimeout,
                               std::chrono::milliseconds timeout)
    : m_host(std::move(host)), m_port(port), m_connectTimeout(connectTimeout), m_timeout(timeout)
{
}

PlainTransport::~PlainTransport()
{
    close();
}

Transport::OpenFailure PlainTransport::open()
{
    close();
    m_fd = connectTo(m_host, m_port, m_connectTimeout);
    if (m_fd < 0)
        return OpenFailure::Connect;
    setTimeouts(m_fd, m_timeout);
    return OpenFailure::None;
}

void PlainTransport::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// A kept connection the server has closed while it was idle reads as the end of the stream.
bool PlainTransport::usable() const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0)
        return true;
    char c;
    return ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

bool PlainTransport::writeAll(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue; // only cut short by a signal; a timeout is not
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

long PlainTransport::readSome(char* to, std::size_t size)
{
    core::watchForInput(m_fd);
    ssize_t n;
    do
        n = ::recv(m_fd, to, size, 0);
    while (n < 0 && errno == EINTR);
    return n >= 0 ? static_cast<long>(n) : -1;
}

} // namespace qrv::rpc::detail
