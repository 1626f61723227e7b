#pragma once
// TLS (OpenSSL) over a plain TCP connection: the server's certificate verified against the system's
// CA store or SSL_CERT_FILE, its name checked, TLS 1.2 at least. Private to src/rpc.
#include "plain_transport_p.h"

struct ssl_st;
struct ssl_ctx_st;

namespace qrv::rpc::detail {

class TlsTransport final : public Transport {
public:
    TlsTransport(std::string host, int port, std::chrono::milliseconds connectTimeout,
                 std::chrono::milliseconds timeout);
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    OpenFailure open() override;
    void close() override;
    bool usable() const override;
    bool writeAll(std::string_view data) override;
    long readSome(char* to, std::size_t size) override;

private:
    bool handshake();
    bool interrupted(int n) const;

    PlainTransport m_tcp;
    ssl_ctx_st* m_ctx = nullptr; // made on the first connection, kept for the next
    ssl_st* m_ssl = nullptr;
};

} // namespace qrv::rpc::detail
