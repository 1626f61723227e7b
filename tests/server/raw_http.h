#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace qrv::test {

// HTTP/1.1 by hand over one loopback connection from a chosen source address (127.0.0.0/8), for
// requests no well-behaved client library would send. Blocking, with a receive timeout.
class RawHttp {
public:
    struct Response {
        int status = 0;  // 0: none came (closed or timed out)
        QByteArray head; // status line and headers
        QByteArray body;
        QByteArray header(const QByteArray& name) const; // first value, "" when absent
    };

    explicit RawHttp(int port, const char* source = "127.0.0.1", int timeoutMs = 5000);
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool send(const QByteArray& bytes);
    // One response (Content-Length, chunked or bodiless); 1xx responses are returned as they come.
    Response read();
    // Whether the server closes the connection within waitMs (what arrives meanwhile is dropped).
    bool closedWithin(int waitMs);

    // A POST on a connection of its own; extra: header lines, each ending in "\r\n".
    static Response post(int port, const char* source, const QByteArray& path, const QByteArray& body,
                         const QByteArray& extra = {});
    static QByteArray bearer(const QString& token);

private:
    bool fill(int waitMs);

    int m_fd = -1;
    int m_timeoutMs;
    QByteArray m_in;
};

} // namespace qrv::test
