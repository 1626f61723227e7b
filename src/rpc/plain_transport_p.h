#pragma once
// Plain TCP to host:port (TCP_NODELAY, the read and write timeouts on the socket). Private to
// src/rpc.
#include "transport_p.h"

#include <chrono>
#include <string>

namespace qrv::rpc::detail {

class PlainTransport final : public Transport {
public:
    PlainTransport(std::string host, int port, std::chrono::milliseconds connectTimeout,
                   std::chrono::milliseconds timeout);
    ~PlainTransport() override;
    PlainTransport(const PlainTransport&) = delete;
    PlainTransport& operator=(const PlainTransport&) = delete;

    OpenFailure open() override;
    void close() override;
    bool usable() const override;
    bool writeAll(std::string_view data) override;
    long readSome(char* to, std::size_t size) override;

    const std::string& host() const { return m_host; }
    // The socket while open, -1 otherwise: TLS runs over it.
    int fd() const { return m_fd; }

private:
    std::string m_host;
    int m_port;
    std::chrono::milliseconds m_connectTimeout, m_timeout;
    int m_fd = -1;
};

} // namespace qrv::rpc::detail
