// The application server behind a balancer: the PROXY protocol v2 read in the connection gate from
// trusted addresses only (every per-address rule then uses the client it names), and the drain on
// SIGTERM (a real qrv-server process).
#include "own_server.h"
#include "server_fixture.h"
#include "test_server.h"

#include "server/app_server.h"
#include "server/init_command.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono;

namespace {

// A server of its own whose balancer is 127.0.0.1, with a short deadline for a header cut short.
class BalancedServer : public qrv::test::OwnServer {
public:
    explicit BalancedServer(const Configure& configure = {})
        : OwnServer([&](qrv::server::ServeOptions& o) {
              o.trustedProxies = {"127.0.0.1"};
              o.requestDeadline = std::chrono::seconds(2);
              if (configure)
                  configure(o);
          })
    {
    }
};

constexpr const char* kPassword = "senha-de-teste";

// A PROXY protocol v2 header: PROXY for a TCP/IPv4 client, or LOCAL (a balancer's health check).
QByteArray proxyHeader(const char* client, bool local = false)
{
    QByteArray h("\r\n\r\n\0\r\nQUIT\n", 12);
    h.append(char(local ? 0x20 : 0x21));
    h.append(char(local ? 0x00 : 0x11));
    h.append('\0').append(char(local ? 0 : 12));
    if (!local) {
        in_addr src{}, dst{};
        ::inet_pton(AF_INET, client, &src);
        ::inet_pton(AF_INET, "127.0.0.1", &dst);
        h.append(reinterpret_cast<const char*>(&src), 4).append(reinterpret_cast<const char*>(&dst), 4);
        h.append("\x30\x39\x20\xfb", 4); // ports 12345 and 8443
    }
    return h;
}

const QByteArray kHealth("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");

QByteArray login(const QString& op, const QString& password)
{
    const QByteArray body =
        QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"Login","params":[{"vt":"bstr","v":"%1"},)"
                       R"({"vt":"bstr","v":"%2"}]})")
            .arg(op, password)
            .toUtf8();
    return "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A connection from a loopback address of its choosing (127.0.0.1 is the trusted balancer).
class Peer {
public:
    Peer(int port, const char* from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~Peer() { ::close(m_fd); }
    void send(const QByteArray& bytes) { (void)::send(m_fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL); }
    // What arrives within `waitMs` (up to one answer's worth when `one`); closed: the server ended it.
    QByteArray read(int waitMs, bool one = true)
    {
        timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        QByteArray got;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                closed = true;
            if (n <= 0)
                break;
            got.append(buf, n);
            const int end = got.indexOf("\r\n\r\n");
            const int length = got.mid(got.indexOf("Content-Length: ") + 16, 8).split('\r').first().toInt();
            if (one && end > 0 && got.size() >= end + 4 + length)
                break;
        }
        return got;
    }
    static int status(const QByteArray& answer)
    {
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }
    bool closed = false;

private:
    int m_fd = -1;
};

} // namespace

class TestBehindBalancer : public QObject {
    Q_OBJECT
private slots:
    // Through the trusted balancer the client it names is the peer: in the log, and for the
    // per-address limit, which the balancer's own health checks never count against.
    void theClientBehindTheBalancerIsThePeer()
    {
        BalancedServer s([](qrv::server::ServeOptions& o) { o.maxConnectionsPerPeer = 2; });
        Peer a(s.port), b(s.port);
        a.send(proxyHeader("10.1.2.3") + login(QStringLiteral("NINGUEM"), QStringLiteral("x")));
        QCOMPARE(Peer::status(a.read(5000)), 401);
        b.send(proxyHeader("10.1.2.3") + kHealth);
        QCOMPARE(Peer::status(b.read(5000)), 200);
        Peer third(s.port);
        third.send(proxyHeader("10.1.2.3") + kHealth);
        QCOMPARE(Peer::status(third.read(5000)), 503); // the client's third connection
        std::vector<std::unique_ptr<Peer>> checks;
        for (int i = 0; i < 4; ++i) { // health checks, held open: the balancer's, nobody's limit
            checks.push_back(std::make_unique<Peer>(s.port));
            checks.back()->send(proxyHeader(nullptr, true) + kHealth);
            QCOMPARE(Peer::status(checks.back()->read(5000)), 200);
        }
        Peer other(s.port);
        other.send(proxyHeader("10.1.2.4") + kHealth);
        QCOMPARE(Peer::status(other.read(5000)), 200);
        const QString log = s.logText();
        QVERIFY2(log.contains(QStringLiteral("\"peer\":\"10.1.2.3\"")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("\"peer\":\"127.0.0.1\"")), qPrintable(log));
    }

    // Wrong logins behind the balancer hold back their own client only.
    void loginThrottleIsPerClient()
    {
        BalancedServer s([](qrv::server::ServeOptions& o) { o.freeLoginFailures = 1; }); // 4 per address
        for (int i = 0; i < 4; ++i) {
            Peer p(s.port);
            p.send(proxyHeader("10.0.0.1") + login(QStringLiteral("X%1").arg(i), QStringLiteral("errada")));
            QCOMPARE(Peer::status(p.read(10000)), 401);
        }
        // At once (the wait is a second): that client is held, another one is not.
        Peer again(s.port);
        again.send(proxyHeader("10.0.0.1") + login(QStringLiteral("TESTE"), QString::fromLatin1(kPassword)));
        const QByteArray held = again.read(10000);
        QVERIFY2(held.contains("Muitas tentativas"), held.constData());
        Peer right(s.port);
        right.send(proxyHeader("10.0.0.2") + login(QStringLiteral("TESTE"), QString::fromLatin1(kPassword)));
        const QByteArray granted = right.read(10000);
        QCOMPARE(Peer::status(granted), 200);
        QVERIFY2(granted.contains("\"ok\":true"), granted.constData());
    }

    // What never reaches the HTTP layer, each refusal with a log line saying why.
    void refusedAtTheGate_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status"); // 0: closed without an answer
        QTest::addColumn<QString>("why");
        QByteArray badVersion = proxyHeader("10.0.0.1");
        badVersion[12] = char(0x31);
        QByteArray badCommand = proxyHeader("10.0.0.1");
        badCommand[12] = char(0x2F);
        QByteArray tooShort = proxyHeader("10.0.0.1");
        tooShort[15] = char(4); // an IPv4 header of 4 bytes cannot hold its addresses
        QTest::newRow("no header from the balancer")
            << "127.0.0.1" << kHealth << 400 << "no PROXY protocol v2 header";
        QTest::newRow("unknown version") << "127.0.0.1" << badVersion + kHealth << 400 << "unknown version";
        QTest::newRow("unknown command") << "127.0.0.1" << badCommand + kHealth << 400 << "unknown command";
        QTest::newRow("addresses cut short") << "127.0.0.1" << tooShort + kHealth << 400 << "too short";
        QTest::newRow("truncated header") << "127.0.0.1" << proxyHeader("10.0.0.1").left(20) << 0 << "";
        QTest::newRow("header from an untrusted address")
            << "127.0.0.2" << proxyHeader("10.0.0.1") + kHealth << 400 << "not given as a trusted proxy";
        QTest::newRow("text header from an untrusted address")
            << "127.0.0.2" << QByteArray("PROXY TCP4 10.0.0.1 127.0.0.1 1 2\r\n") + kHealth << 400
            << "not given as a trusted proxy";
    }
    void refusedAtTheGate()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QString, why);
        BalancedServer s;
        Peer p(s.port, qPrintable(from));
        p.send(bytes);
        const QByteArray answer = p.read(5000, false);
        QVERIFY(p.closed);
        QCOMPARE(Peer::status(answer), status);
        if (status)
            QVERIFY2(answer.contains("Requisição HTTP inválida."), answer.constData()); // the gate's own
        const QString log = s.logText();
        QVERIFY2(log.contains(QStringLiteral("\"event\":\"connection refused\"")) == !why.isEmpty(),
                 qPrintable(log));
        QVERIFY2(log.contains(why), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("\"peer\":")), qPrintable(log)); // no request reached HTTP
        // The gate goes on serving the balancer's well-formed connections.
        Peer good(s.port);
        good.send(proxyHeader("10.0.0.1") + kHealth);
        QCOMPARE(Peer::status(good.read(5000)), 200);
    }

    // SIGTERM: /health fails for the drain while calls are served; then a request begun is
    // finished (its answer closing the connection) and idle connections close between requests.
    void drainsOnSigterm()
    {
        qrv::test::TestServer db(false);
        QVERIFY2(db.errorString().isEmpty(), qPrintable(db.errorString()));
        const int port = []() {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t n = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
            ::close(fd);
            return int(ntohs(a.sin_port));
        }();
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(qrv::test::TestServer::serverBinary(),
                     {QStringLiteral("serve"), QStringLiteral("--db"), db.dbUrl(), QStringLiteral("--listen"),
                      QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--drain-seconds"),
                      QStringLiteral("3"), QStringLiteral("--allow-root")});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                Peer p(port);
                p.send(kHealth);
                return Peer::status(p.read(500)) == 200;
            }(),
            10000);
        Peer idle(port), busy(port);
        idle.send(kHealth);
        QCOMPARE(Peer::status(idle.read(5000)), 200);

        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
        QTest::qWait(100);
        Peer check(port);
        check.send(kHealth);
        QCOMPARE(Peer::status(check.read(5000)), 503);
        // A call during the drain; a login hashes its password on purpose, which takes about a
        // second on a loaded machine, so the drain is long enough to answer it inside.
        busy.send(login(QStringLiteral("TESTE"), db.password()));
        QCOMPARE(Peer::status(busy.read(10000)), 200);
        const QByteArray request = login(QStringLiteral("TESTE"), db.password());
        busy.send(request.left(request.size() - 10)); // begun before the drain ends...
        QVERIFY(t.elapsed() < 3000);
        QTest::qWait(3500 - int(t.elapsed()));
        busy.send(request.right(10)); // ...and finished after it
        const QByteArray last = busy.read(10000, false);
        QCOMPARE(Peer::status(last), 200);
        QVERIFY2(last.contains("Connection: close"), last.constData());
        QVERIFY(busy.closed);
        QVERIFY(t.elapsed() >= 3000);
        idle.read(5000, false);
        QVERIFY(idle.closed); // closed by the server, with nothing unanswered
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBehindBalancer)
#include "test_behind_balancer.moc"
