/*
 * Runs an OpenSSL client session over the socket that m_tcp opens and owns. open() connects the
 * socket, then handshake() ties a new session to its descriptor; writeAll() and readSome() use
 * that session without testing for it, so they need a successful open() first. The context
 * outlives reconnections, the session does not. Failures clear OpenSSL's per-thread error queue,
 * because SSL_get_error() consults it and a leftover entry would distort a later result.
 */
#include "tls_transport_p.h"

#include "core/brief_watch.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>

namespace qrv::rpc::detail {

TlsTransport::TlsTransport(std::string host, int port, std::chrono::milliseconds connectTimeout,
                           std::chrono::milliseconds timeout)
    : m_tcp(std::move(host), port, connectTimeout, timeout)
{
}

TlsTransport::~TlsTransport()
{
    close();
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

Transport::OpenFailure TlsTransport::open()
{
    close();
    if (m_tcp.open() != OpenFailure::None)
        return OpenFailure::Connect;
    return handshake() ? OpenFailure::None : OpenFailure::Tls; // the channel closes what failed
}

bool TlsTransport::handshake()
{
    if (!m_ctx) {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx || SSL_CTX_set_default_verify_paths(m_ctx) != 1) {
            ERR_clear_error();
            return false;
        }
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    }
    // The same name goes out as SNI and is matched against the certificate; a mismatch makes
    // SSL_connect fail, since peer verification is on.
    const char* name = m_tcp.host().c_str();
    m_ssl = SSL_new(m_ctx);
    const bool ok = m_ssl && SSL_set_fd(m_ssl, m_tcp.fd()) == 1 &&
                    SSL_set_tlsext_host_name(m_ssl, name) == 1 && SSL_set1_host(m_ssl, name) == 1 &&
                    SSL_connect(m_ssl) == 1;
    ERR_clear_error();
    return ok;
}

void TlsTransport::close()
{
    // The session goes before the socket it reads from; SSL_set_fd leaves the descriptor to m_tcp,
    // which closes it below.
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    m_tcp.close();
}

bool TlsTransport::usable() const
{
    return m_ssl && m_tcp.usable();
}

// Whether a read or write that gave n was only cut short by a signal: the call is then repeated. A
// timeout is not (it reads as "want read", which ends the exchange).
bool TlsTransport::interrupted(int n) const
{
    return n <= 0 && SSL_get_error(m_ssl, n) == SSL_ERROR_SYSCALL && errno == EINTR;
}

bool TlsTransport::writeAll(std::string_view data)
{
    while (!data.empty()) {
        // SSL_write takes an int length, so larger data goes out in pieces of at most 1 GiB.
        const int n =
            SSL_write(m_ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)));
        if (n <= 0) {
            if (interrupted(n))
                continue;
            ERR_clear_error();
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

long TlsTransport::readSome(char* to, std::size_t size)
{
    // Bytes already decrypted inside the session no longer show on the socket, so watching it
    // would wait for input that is already here.
    if (SSL_pending(m_ssl) == 0)
        core::watchForInput(m_tcp.fd());
    int n;
    do
        n = SSL_read(m_ssl, to, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
    while (n <= 0 && interrupted(n));
    if (n > 0)
        return n;
    const int e = SSL_get_error(m_ssl, n);
    ERR_clear_error();
    // Only the peer's TLS close notice counts as end of stream; a timeout or a broken connection
    // gives -1.
    return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

} // namespace qrv::rpc::detail
