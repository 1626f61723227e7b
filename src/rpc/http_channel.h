#pragma once
#include "rpc_export.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace qrv::rpc {

// One HTTP/1.1 keep-alive connection to one server: the HTTP framing here, over a transport of
// src/rpc, plain TCP (TCP_NODELAY) or TLS (OpenSSL, the server's certificate verified against the
// system's CA store or SSL_CERT_FILE, its name checked). A request goes out in one write; the
// answer is read into a buffer the channel keeps, by Content-Length, chunks, or up to the close.
// The connection opens on first use and again when the server closed it while idle. Not
// thread-safe.
class QRV_RPC_EXPORT HttpChannel {
public:
    enum class Failure { Connect, Write, Read, Tls, Protocol };
    // A failure of the exchange; the connection is closed.
    struct Error {
        Failure kind;
        std::string detail; // for Protocol: what was wrong, in English
    };
    struct Answer {
        int status = 0;
        std::string_view body; // valid until the next exchange
    };

    HttpChannel(std::string host, int port, bool tls, std::chrono::milliseconds connectTimeout,
                std::chrono::milliseconds timeout);
    ~HttpChannel();
    HttpChannel(const HttpChannel&) = delete;
    HttpChannel& operator=(const HttpChannel&) = delete;

    // Sends request (request line, headers, blank line and body, as one block) and reads the
    // answer. Throws Error.
    Answer exchange(std::string_view request);
    // The buffer that holds the last answer's body, taken from the channel (which makes a new one
    // for the next answer), and where the body starts in it: a large body is handed on without a
    // copy.
    std::string takeBody(std::string_view body, std::size_t& offset);
    // Gives back the memory a large answer took (the buffers are otherwise kept for the next
    // answer): for once the last answer's body has been read.
    void releaseLargeBuffers();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qrv::rpc
