// The HTTP/1.1 channel under RpcClient against a scripted raw server: every framing of an answer
// HTTP allows (length, chunks, close), answers cut into small writes, interim answers, and a kept
// connection that the server closed while idle.
#include "rpc/http_channel.h"

#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using qrv::rpc::HttpChannel;
using namespace std::chrono_literals;

namespace {

// Accepts connections one after another; on each, for every request read (up to its blank line
// and body), writes the next scripted answer in pieces of `piece` bytes. An answer "CLOSE" closes
// the connection instead (the next request comes on a new one), and so does an HTTP/1.0 answer
// after it is written.
class ScriptedServer {
public:
    ScriptedServer(QStringList answers, int piece) : m_answers(std::move(answers)), m_piece(piece)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }
    int connections = 0;
    QList<QByteArray> requests;

private:
    void serve()
    {
        int next = 0;
        while (next < m_answers.size()) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            ++connections;
            QByteArray in;
            while (next < m_answers.size()) {
                const QByteArray request = readRequest(fd, in);
                if (request.isEmpty())
                    break;
                requests << request;
                const QByteArray answer = m_answers[next++].toUtf8();
                if (answer == "CLOSE")
                    break;
                for (qsizetype at = 0; at < answer.size(); at += m_piece) {
                    (void)::send(fd, answer.constData() + at,
                                 std::min<qsizetype>(m_piece, answer.size() - at), MSG_NOSIGNAL);
                    std::this_thread::sleep_for(200us);
                }
                if (answer.startsWith("HTTP/1.0"))
                    break; // its end is the close
            }
            ::close(fd);
        }
    }
    static QByteArray readRequest(int fd, QByteArray& in)
    {
        for (;;) {
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = in.left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                const int length =
                    at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
                if (in.size() >= end + 4 + length) {
                    const QByteArray request = in.left(end + 4 + length);
                    in.remove(0, request.size());
                    return request;
                }
            }
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return {};
            in.append(buf, n);
        }
    }

    QStringList m_answers;
    int m_piece;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

const QString kRequest = QStringLiteral("POST /rpc/X HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}");

} // namespace

class TestHttpChannel : public QObject {
    Q_OBJECT
private slots:
    // Each row: the answers to three requests in a row; the bodies and statuses read, and how
    // many connections they took.
    void framings_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("connections");
        const QString ok = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
        QTest::newRow("length, kept alive")
            << QStringList{ok, ok, ok} << 4096 << QStringList{"hello", "hello", "hello"} << 200 << 1;
        QTest::newRow("length, a byte at a time")
            << QStringList{ok, ok, ok} << 1 << QStringList{"hello", "hello", "hello"} << 200 << 1;
        QTest::newRow("headers in any case and spacing")
            << QStringList{QStringLiteral(
                   "HTTP/1.1 404 Not Found\r\ncontent-length :  3 \r\nX-A: b\r\n\r\nabc")}
            << 7 << QStringList{"abc"} << 404 << 1;
        QTest::newRow("chunks") << QStringList{QStringLiteral(
                                                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                   "3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: 1\r\n\r\n"),
                                               ok}
                                << 3 << QStringList{"hello", "hello"} << 200 << 1;
        QTest::newRow("an interim answer first")
            << QStringList{QStringLiteral(
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}
            << 5 << QStringList{"ok"} << 200 << 1;
        QTest::newRow("connection close, then a new one")
            << QStringList{QStringLiteral(
                               "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"),
                           ok}
            << 4096 << QStringList{"ok", "hello"} << 200 << 2;
        QTest::newRow("HTTP/1.0 up to the close")
            << QStringList{QStringLiteral("HTTP/1.0 200 OK\r\n\r\nto the end"), ok} << 3
            << QStringList{"to the end", "hello"} << 200 << 2;
        QTest::newRow("closed while idle: reopened before sending")
            << QStringList{ok, "CLOSE", ok} << 4096 << QStringList{"hello", "", "hello"} << 200 << 2;
    }
    void framings()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, piece);
        QFETCH(QStringList, bodies);
        QFETCH(int, status);
        QFETCH(int, connections);
        ScriptedServer server(answers, piece);
        HttpChannel channel("127.0.0.1", server.port(), false, 2000ms, 2000ms);
        const QByteArray request = kRequest.toUtf8();
        for (const QString& expected : bodies) {
            if (expected.isEmpty()) {
                // The server takes this request and closes without answering: a read failure.
                try {
                    channel.exchange(std::string_view(request.constData(), std::size_t(request.size())));
                    QFAIL("answered");
                } catch (const HttpChannel::Error& e) {
                    QCOMPARE(int(e.kind), int(HttpChannel::Failure::Read));
                }
                continue;
            }
            const HttpChannel::Answer a =
                channel.exchange(std::string_view(request.constData(), std::size_t(request.size())));
            QCOMPARE(QString::fromStdString(std::string(a.body)), expected);
            QCOMPARE(a.status, expected == QLatin1String("hello") ? 200 : status);
        }
        QCOMPARE(server.connections, connections);
        QCOMPARE(server.requests.size(), answers.size());
        QCOMPARE(server.requests.front(), request); // sent as given
    }

    void malformedAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("failure");
        QTest::newRow("not HTTP") << "SSH-2.0-OpenSSH\r\n\r\n" << int(HttpChannel::Failure::Protocol);
        QTest::newRow("bad chunk size") << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"
                                        << int(HttpChannel::Failure::Protocol);
        QTest::newRow("body cut short")
            << "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort" << int(HttpChannel::Failure::Read);
    }
    void malformedAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, failure);
        ScriptedServer server({answer, "CLOSE"}, 4096);
        HttpChannel channel("127.0.0.1", server.port(), false, 2000ms,
                            300ms); // a cut body waits out the timeout
        const QByteArray request = kRequest.toUtf8();
        try {
            channel.exchange(std::string_view(request.constData(), std::size_t(request.size())));
            QFAIL("accepted");
        } catch (const HttpChannel::Error& e) {
            QCOMPARE(int(e.kind), failure);
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpChannel)
#include "test_http_channel.moc"
