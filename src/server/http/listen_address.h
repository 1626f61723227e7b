#pragma once
#include <sys/socket.h>

#include <string>
#include <vector>

namespace qrv::server {

// The address `serve` listens on: resolved first, so that whether it is this machine's loopback
// is decided on the address actually bound, never on the text of the host name.
struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;

    // Every address host:port resolves to; throws core::Error when there is none.
    static std::vector<ListenAddress> resolve(const std::string& host, int port);
    bool isLoopback() const; // 127.0.0.0/8, ::1 or an IPv4-mapped 127.x
    std::string text() const;
    // A non-blocking listening socket bound to it; throws core::Error.
    int listen(int backlog) const;
    int boundPort(int fd) const;
};

} // namespace qrv::server
