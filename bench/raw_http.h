#pragma once
#include <chrono>
#include <string>
#include <string_view>

// One plain HTTP/1.1 keep-alive connection from a chosen loopback source address, for load programs
// that must look like many hosts (127.0.x.y) and must not resend anything: a request that gets no
// answer is a failure, reported as such.
class RawHttp {
public:
    enum class Outcome { Answered, ConnectFailed, ClosedUnanswered, TimedOut };

    RawHttp(std::string source, int port, std::chrono::milliseconds timeout);
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    // Connects (when not connected) and sends `request` whole, then reads one answer: its status
    // and body. A connection the server closed while idle is opened again before sending, as any
    // keep-alive client does; once the request is out, nothing is sent again.
    Outcome exchange(std::string_view request);
    int status() const { return m_status; }
    const std::string& body() const { return m_body; }
    bool connected() const { return m_fd >= 0; }
    void close();

private:
    bool connect();
    bool closedWhileIdle() const;
    Outcome readAnswer();

    std::string m_source;
    int m_port;
    std::chrono::milliseconds m_timeout;
    int m_fd = -1;
    int m_status = 0;
    std::string m_body, m_buffer;
};
