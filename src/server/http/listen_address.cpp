/*
 * Turns a host and port into socket addresses and opens listening TCP sockets on them. Resolving
 * yields one object per address found, each holding the raw address and its length; listening, the
 * loopback test and the text form all work from that stored copy. Failure to resolve or to listen
 * is thrown as an error with a message for the operator.
 */
#include "server/http/listen_address.h"

#include "core/errors.h"

#include <QString>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace qrv::server {

std::vector<ListenAddress> ListenAddress::resolve(const std::string& hostText, int port)
{
    // Brackets around an IPv6 host are stripped, since getaddrinfo takes the bare address; the
    // error below still quotes the text as given.
    const std::string host = hostText.starts_with('[') && hostText.ends_with(']')
                                 ? hostText.substr(1, hostText.size() - 2)
                                 : hostText;
    addrinfo hints{};
    // Without a socket type, getaddrinfo would repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw core::Error(
            QStringLiteral("Endereço inválido em --listen: %1.").arg(QString::fromStdString(hostText)));
    std::vector<ListenAddress> out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        ListenAddress l;
        std::memcpy(&l.address, a->ai_addr, a->ai_addrlen);
        // Kept because bind needs the size of this family's address, not that of the whole
        // storage.
        l.length = a->ai_addrlen;
        out.push_back(l);
    }
    ::freeaddrinfo(found);
    return out;
}

bool ListenAddress::isLoopback() const
{
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        // In host order the first octet is on top: 0x7F000001 >> 24 is 127, so all of 127/8
        // counts.
        return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_LOOPBACK(&a->sin6_addr))
            return true;
        // An IPv4-mapped address carries its IPv4 octets in bytes 12 to 15.
        return IN6_IS_ADDR_V4MAPPED(&a->sin6_addr) && a->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

std::string ListenAddress::text() const
{
    char t[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, t, sizeof t);
    else if (address.ss_family == AF_INET6)
        return std::string("[") +
               ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, t,
                           sizeof t) +
               "]";
    return t;
}

// The caller owns the returned descriptor, which is non-blocking and closed on exec.
int ListenAddress::listen(int backlog) const
{
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Lets a restarted server bind while old connections linger in TIME_WAIT.
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, backlog) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw core::Error(QStringLiteral("Não foi possível escutar em %1 (endereço em uso ou inválido).")
                              .arg(QString::fromStdString(text())));
    }
    return fd;
}

// Asks the kernel, so a socket bound to port 0 reports the port it was given; 0 means the query
// failed.
int ListenAddress::boundPort(int fd) const
{
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        return 0;
    if (bound.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
}

} // namespace qrv::server
