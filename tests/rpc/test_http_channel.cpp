// The HTTP/1.1 channel under RpcClient against a scripted raw server on loopback, over both of its
// transports (plain TCP, and TLS with a certificate made for the test): every framing of an answer
// HTTP allows (length, chunks, close), answers cut into small writes, interim answers, kept
// connections, and every way an answer can break off, each of which must leave the connection
// closed (so that nothing of a broken answer is read as the next one).
#include "rpc/http_channel.h"

#include "scripted_server.h"
#include "self_signed.h"

#include <QtTest>

using qrv::rpc::HttpChannel;
using Reply = ScriptedServer::Reply;
using Then = ScriptedServer::Then;
using namespace std::chrono_literals;

namespace {

const QByteArray kRequest = "POST /rpc/X HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}";
const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

HttpChannel::Answer exchange(HttpChannel& channel)
{
    return channel.exchange(std::string_view(kRequest.constData(), std::size_t(kRequest.size())));
}

// The failure an exchange ended with; -1 when it was answered.
int failureOf(HttpChannel& channel)
{
    try {
        exchange(channel);
        return -1;
    } catch (const HttpChannel::Error& e) {
        return int(e.kind);
    }
}

QByteArray chunked(const QByteArray& rest)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + rest;
}

} // namespace

Q_DECLARE_METATYPE(ScriptedServer::Reply)

class TestHttpChannel : public QObject {
    Q_OBJECT

    SelfSigned m_identity;

    // A server of the row's transport, and a channel to it.
    std::unique_ptr<ScriptedServer> serverFor(bool tls, QList<Reply> replies, int piece) const
    {
        return tls ? std::make_unique<ScriptedServer>(std::move(replies), piece, m_identity.certificateFile(),
                                                      m_identity.keyFile())
                   : std::make_unique<ScriptedServer>(std::move(replies), piece);
    }
    static HttpChannel channelTo(const ScriptedServer& server, bool tls, std::chrono::milliseconds timeout)
    {
        return HttpChannel("127.0.0.1", server.port(), tls, 2000ms, timeout);
    }

    // Adds the rows `add` makes once per transport, named "plain: …" and "tls: …".
    template <class Add> static void overTransports(Add add)
    {
        for (const bool tls : {false, true})
            add([tls](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(tls ? "tls" : "plain", name)))
                       << tls;
            });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_identity.isValid());
        // The client trusts the test's certificate as it trusts the system's CA store.
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_identity.certificateFile()));
    }

    // Each row: the replies to requests in a row; the bodies and statuses read ("" where the
    // exchange fails with a read failure), and how many connections they took.
    void framings_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("connections");
        overTransports([](auto row) {
            row("length, kept alive") << QList<Reply>{{kOk}, {kOk}, {kOk}} << 4096
                                      << QStringList{"hello", "hello", "hello"} << 200 << 1;
            row("length, a byte at a time") << QList<Reply>{{kOk}, {kOk}, {kOk}} << 1
                                            << QStringList{"hello", "hello", "hello"} << 200 << 1;
            row("headers in any case and spacing")
                << QList<Reply>{{"HTTP/1.1 404 Not Found\r\ncontent-length :  3 \r\nX-A: b\r\n\r\nabc"}} << 7
                << QStringList{"abc"} << 404 << 1;
            row("chunks, kept alive")
                << QList<Reply>{{chunked("3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: 1\r\n\r\n")}, {kOk}} << 3
                << QStringList{"hello", "hello"} << 200 << 1;
            row("an interim answer first")
                << QList<
                       Reply>{{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}
                << 5 << QStringList{"ok"} << 200 << 1;
            row("connection close, then a new one")
                << QList<Reply>{{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"},
                                {kOk}}
                << 4096 << QStringList{"ok", "hello"} << 200 << 2;
            row("HTTP/1.0 up to the close")
                << QList<Reply>{{"HTTP/1.0 200 OK\r\n\r\nto the end", Then::Close}, {kOk}} << 3
                << QStringList{"to the end", "hello"} << 200 << 2;
            row("closed without an answer: a new connection")
                << QList<Reply>{{kOk}, {{}, Then::Close}, {kOk}} << 4096 << QStringList{"hello", "", "hello"}
                << 200 << 2;
        });
    }
    void framings()
    {
        QFETCH(bool, tls);
        QFETCH(QList<Reply>, replies);
        QFETCH(int, piece);
        QFETCH(QStringList, bodies);
        QFETCH(int, status);
        QFETCH(int, connections);
        const auto server = serverFor(tls, replies, piece);
        HttpChannel channel = channelTo(*server, tls, 2000ms);
        bool take = false;
        for (const QString& expected : bodies) {
            if (expected.isEmpty()) {
                QCOMPARE(failureOf(channel), int(HttpChannel::Failure::Read));
                continue;
            }
            const HttpChannel::Answer a = exchange(channel);
            QCOMPARE(QString::fromStdString(std::string(a.body)), expected);
            QCOMPARE(a.status, expected == QLatin1String("hello") ? 200 : status);
            // Every other body is taken with its buffer: it is there whole, and the channel reads
            // the next answer into a buffer of its own.
            if ((take = !take)) {
                std::size_t offset = 0;
                const std::size_t size = a.body.size();
                const std::string buffer = channel.takeBody(a.body, offset);
                QCOMPARE(QString::fromStdString(buffer.substr(offset, size)), expected);
            }
        }
        QCOMPARE(server->connections(), connections);
        const QList<QByteArray> requests = server->requests();
        QCOMPARE(requests.size(), replies.size());
        QCOMPARE(requests.front(), kRequest); // sent as given
    }

    // Each row: an answer that breaks off or breaks HTTP, what the server then does, and the
    // failure the exchange ends with. The connection must be closed by the channel at once (the
    // server sees its end before the next call), and the next call goes on a new connection.
    void failures_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("then");
        QTest::addColumn<int>("failure");
        const int read = int(HttpChannel::Failure::Read), protocol = int(HttpChannel::Failure::Protocol);
        const int wait = int(Then::Wait), halfClose = int(Then::HalfClose);
        overTransports([&](auto row) {
            row("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << wait << protocol;
            row("chunk size not hex") << chunked("zz\r\n") << wait << protocol;
            row("chunk size past any memory")
                << chunked("ffffffffffffffff\r\nab0\r\n\r\n") << wait << protocol;
            row("length past any memory")
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nab") << wait
                << protocol;
            row("closed in the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << halfClose << read;
            row("closed in a length body")
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort") << halfClose << read;
            row("closed before a chunk size") << chunked("3\r\nhel\r\n") << halfClose << read;
            row("closed in a chunk (truncated)") << chunked("5\r\nhel") << halfClose << read;
            row("closed in the trailers") << chunked("5\r\nhello\r\n0\r\nX-T: 1\r\n") << halfClose << read;
            row("stalls in a length body")
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort") << wait << read;
            row("stalls in a chunk") << chunked("5\r\nhel") << wait << read;
        });
    }
    void failures()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, answer);
        QFETCH(int, then);
        QFETCH(int, failure);
        const auto server = serverFor(tls, {{answer, Then(then)}, {kOk}}, 4096);
        HttpChannel channel = channelTo(*server, tls, 500ms); // a stalled answer waits out the timeout
        QCOMPARE(failureOf(channel), failure);
        QVERIFY2(server->clientClosedNext(5s), "the connection was left open");
        QCOMPARE(QString::fromStdString(std::string(exchange(channel).body)), QStringLiteral("hello"));
        QCOMPARE(server->connections(), 2);
    }

    // A server whose certificate the client does not trust: refused, and the connection closed.
    void untrustedCertificate()
    {
        const SelfSigned other;
        QVERIFY(other.isValid());
        ScriptedServer server({{kOk}}, 4096, other.certificateFile(), other.keyFile());
        HttpChannel channel = channelTo(server, true, 2000ms);
        QCOMPARE(failureOf(channel), int(HttpChannel::Failure::Tls));
        QVERIFY2(server.clientClosedNext(5s), "the connection was left open");
    }
};

QTEST_GUILESS_MAIN(TestHttpChannel)
#include "test_http_channel.moc"
