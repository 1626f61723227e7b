// The application server under misbehaving clients and a failing machine: a real server on
// loopback over a real SQLite file, each case with a server of its own.
#include "own_server.h"
#include "server_fixture.h"

#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"
#include "rpc/wire.h"
#include "server/app_server.h"
#include "server/auth/password_hash.h"
#include "server/db/db_file_guard.h"
#include "server/http/listen_address.h"
#include "server/http/request_line.h"
#include "server/init_command.h"
#include "server/log/log_line.h"
#include "server/log/log_sink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using qrv::core::Value;
using qrv::rpc::RpcClient;
using qrv::rpc::RpcError;
using qrv::test::ref;
using qrv::test::val;

namespace {

using qrv::test::OwnServer;

constexpr const char* kOperator = "TESTE";
constexpr const char* kPassword = "senha-de-teste";
constexpr const char* kObject = "QRV00300.rdmAvaliacao";

// A raw exchange: sends the bytes, returns what came back until the server closed the connection
// or `waitMs` passed, and whether it closed.
struct Exchange {
    QByteArray answer;
    bool closed = false;
};

Exchange exchange(int port, const QByteArray& bytes, int waitMs = 5000)
{
    Exchange e;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return e;
    }
    (void)::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            e.closed = true;
        if (n <= 0)
            break;
        e.answer.append(buf, n);
    }
    ::close(fd);
    return e;
}

int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QString modeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return QStringLiteral("missing");
    return QString::number(st.st_mode & 0777, 8);
}

QString failureOf(RpcClient& c, const QString& method, const std::vector<Value>& params)
{
    try {
        const auto r = c.call(QString::fromLatin1(kObject), method, params);
        return r.ok ? QString() : r.error;
    } catch (const RpcError& e) {
        return QStringLiteral("%1: %2").arg(e.httpStatus()).arg(e.text());
    }
}

QString loginFailure(int port, const QString& password)
{
    RpcClient c(QStringLiteral("127.0.0.1"), port, 30000);
    try {
        c.login(QString::fromLatin1(kOperator), password);
        return {};
    } catch (const RpcError& e) {
        return e.text();
    }
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT
    std::unique_ptr<OwnServer> m_shared;
private slots:
    void cleanupTestCase() { m_shared.reset(); }
    void initTestCase()
    {
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the file size limit fails instead
        ::umask(022);                  // what a server inherits from a login shell
    }

    // Refused before authentication: never written to the record file.
    void recordsOnlyAuthenticatedCalls()
    {
        OwnServer s([&](auto& o) { o.recordFile = s.path("calls.jsonl"); });
        const std::string big(1024 * 1024, 'x');
        const QByteArray body = QByteArray::fromStdString(qrv::rpc::wire::encodeRequest(
            1, "GetSituCand",
            {Value::text(QStringLiteral("01"), true), Value::text(QString::fromStdString(big))}));
        for (const QByteArray& auth : {QByteArray(), QByteArray("Authorization: Bearer not-a-token\r\n")}) {
            const Exchange e = exchange(
                s.port, "POST /rpc/" + QByteArray(kObject) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                            auth + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            QCOMPARE(statusOf(e.answer), 401);
        }
        auto c = s.client();
        QVERIFY(
            c->call(QString::fromLatin1(kObject), QStringLiteral("GetSituCand"), {ref("01"), val("000001")})
                .ok);
        s.stop();
        QFile f(QString::fromStdString(s.path("calls.jsonl")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 2); // the login (without its params) and the authenticated call
        QVERIFY(lines[0].contains("\"Auth\"") && !lines[0].contains(kPassword));
        QVERIFY(lines[1].contains("GetSituCand") && lines[1].size() < 1000);
        // The refused calls are in the server log, without their arguments.
        const QString log = s.logText();
        QCOMPARE(log.count(QLatin1String("\"status\":401")), 2);
        QVERIFY(log.size() < 10000);
    }

    // Answered 400 at once and closed: nothing ambiguous reaches the HTTP layer's parser.
    void strictHttp_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("two different Content-Length") << QByteArray(
            "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\n{}");
        QTest::newRow("the same Content-Length twice") << QByteArray(
            "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}");
        QTest::newRow("Content-Length with Transfer-Encoding") << QByteArray(
            "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n");
        static const char nul[] = "GET /health HTTP/1.1\r\nHost: x\r\nX-A: b\0c\r\n\r\n";
        QTest::newRow("NUL byte in a header") << QByteArray(nul, sizeof nul - 1);
        QTest::newRow("%00 in the path") << QByteArray("GET /health%00 HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("garbage request line") << QByteArray("GARBAGE\r\n\r\n");
        QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
        QTest::newRow("TLS hello on the plain port")
            << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    }
    void strictHttp()
    {
        if (!m_shared)
            m_shared = std::make_unique<OwnServer>();
        OwnServer& s = *m_shared;
        QFETCH(QByteArray, request);
        const Exchange e = exchange(s.port, request);
        QCOMPARE(statusOf(e.answer), 400);
        QVERIFY2(e.closed, e.answer.constData());
        // And the server goes on serving.
        QCOMPARE(
            statusOf(exchange(s.port, "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").answer),
            200);
    }

    // The gate's first look: a request arriving in pieces waits for the rest; anything that cannot
    // become an HTTP/1.x request is refused as soon as it shows.
    void requestLine_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("verdict");
        using V = qrv::server::RequestLine::Verdict;
        const QByteArray full = "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
        for (const int cut : {1, 4, 5, 14, 15, 20, 23, 24, 33, 54})
            QTest::addRow("split after %d bytes", cut) << full.left(cut) << int(V::NeedMore);
        QTest::newRow("whole") << full << int(V::Good);
        QTest::newRow("HTTP/1.0") << QByteArray("GET /health HTTP/1.0\r\n\r\n") << int(V::Good);
        QTest::newRow("lower-case method") << QByteArray("get /health HTTP/1.1\r\n") << int(V::Bad);
        QTest::newRow("no target") << QByteArray("GET  HTTP/1.1\r\n") << int(V::Bad);
        QTest::newRow("space in the target") << QByteArray("GET /a b HTTP/1.1\r\n") << int(V::Bad);
        QTest::newRow("encoded NUL") << QByteArray("GET /a%00 HTTP/1.1\r\n") << int(V::Bad);
        QTest::newRow("HTTP/0.9 style") << QByteArray("GET /health\r\n") << int(V::Bad);
        QTest::newRow("TLS hello, first byte") << QByteArray("\x16", 1) << int(V::Bad);
        QTest::newRow("over-long method") << QByteArray(17, 'A') << int(V::Bad);
        QTest::newRow("over-long target") << "GET /" + QByteArray(5000, 'a') << int(V::Bad);
        QTest::newRow("over-long headers")
            << "GET / HTTP/1.1\r\nX: " + QByteArray(17000, 'a') << int(V::TooLarge);
    }
    void requestLine()
    {
        QFETCH(QByteArray, start);
        QFETCH(int, verdict);
        QCOMPARE(int(qrv::server::RequestLine::check(
                     std::string_view(start.constData(), std::size_t(start.size())))),
                 verdict);
    }

    // The loopback rule looks at the address a name resolves to.
    void loopbackOnResolvedAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.200.1.9") << "127.200.1.9" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << true;
        QTest::newRow("any address") << "0.0.0.0" << false;
        QTest::newRow("private address") << "10.1.2.3" << false;
        QTest::newRow("IPv4-mapped private") << "::ffff:10.1.2.3" << false;
    }
    void loopbackOnResolvedAddress()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        const auto all = qrv::server::ListenAddress::resolve(host.toStdString(), 0);
        QVERIFY(!all.empty());
        QCOMPARE(all.front().isLoopback(), loopback);
    }
    void listenRefusals_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("error");
        QTest::newRow("any address without TLS") << "0.0.0.0"
                                                 << "exige --tls-cert e --tls-key, ou --insecure.";
        // A text that starts with "127." proves nothing: it must resolve to a loopback address.
        QTest::newRow("a name shaped as loopback") << "127.example.invalid"
                                                   << "Endereço inválido em --listen";
    }
    void listenRefusals()
    {
        QFETCH(QString, host);
        QFETCH(QString, error);
        QTemporaryDir dir;
        qrv::server::ServeOptions o;
        o.dbUrl = "sqlite:" + dir.filePath(QStringLiteral("none.db")).toStdString();
        o.host = host.toStdString();
        o.port = 0;
        o.log = nullptr;
        qrv::server::AppServer server(o);
        try {
            server.bind();
            QFAIL("bound");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(e.text().contains(error), qPrintable(e.text()));
        }
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.db"))));
    }

    // Writes after the file is gone are refused; nothing is acknowledged; /health fails; no empty
    // database appears in its place.
    void databaseFileRemoved()
    {
        OwnServer s;
        auto c = s.client();
        QCOMPARE(failureOf(*c, QStringLiteral("SetSituCand"), {val("000001"), ref("01"), val("01")}),
                 QString());
        for (const char* suffix : {"", "-wal", "-shm"})
            ::unlink((s.dbPath + suffix).c_str());
        QCOMPARE(failureOf(*c, QStringLiteral("SetSituCand"), {val("000001"), ref("01"), val("03")}),
                 qrv::server::DbFileGuard::text());
        QCOMPARE(loginFailure(s.port, QString::fromLatin1(kPassword)), qrv::server::DbFileGuard::text());
        QVERIFY(!c->ping());
        QVERIFY(!QFile::exists(QString::fromStdString(s.dbPath)));
    }

    // A failing database gives the user plain words in the usual refusal form, on a write and on
    // Login alike; the technical cause is in the log.
    void databaseFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("locked by another process") << "locked"
                                                   << "O banco de dados está ocupado; tente de novo";
    }
    void databaseFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, text);
        OwnServer s([](auto& o) { o.authCache = std::chrono::milliseconds(60000); });
        auto c = s.client();
        sqlite3* other = nullptr;
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        if (failure == QLatin1String("locked")) {
            QCOMPARE(sqlite3_open(s.dbPath.c_str(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            rlimit none = old;
            none.rlim_cur = 0; // no file may grow, as on a full disk
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);
        }
        const QString write =
            failureOf(*c, QStringLiteral("SetSituCand"), {val("000001"), ref("01"), val("03")});
        const QString login = loginFailure(s.port, QString::fromLatin1(kPassword));
        if (other) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(write.contains(text), qPrintable(write));
        QVERIFY2(login.contains(text), qPrintable(login));
        QVERIFY(!write.startsWith(QLatin1String("500")));
        if (failure == QLatin1String("locked")) { // with no room, the log's own lines may be lost too
            const QString log = s.logText();
            QVERIFY2(log.contains(QLatin1String("\"cause\":")), qPrintable(log));
        }
    }

    // Owner-only, whatever the umask: the database, its WAL and shared memory, the record, the log.
    void filesAreOwnerOnly()
    {
        OwnServer s([&](auto& o) { o.recordFile = s.path("calls.jsonl"); });
        auto c = s.client();
        QCOMPARE(failureOf(*c, QStringLiteral("SetSituCand"), {val("000001"), ref("01"), val("03")}),
                 QString());
        for (const std::string& file :
             {s.dbPath, s.dbPath + "-wal", s.dbPath + "-shm", s.path("calls.jsonl"), s.options.logFile})
            QCOMPARE(modeOf(file), QStringLiteral("600"));
    }

    // Five failures in a row are free; the sixth waits, with a text that says how long; the right
    // password gets in once the wait is over. The log names the operator and the peer, never the
    // password.
    void failedLoginsAreThrottled()
    {
        OwnServer s;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(loginFailure(s.port, QStringLiteral("errada")),
                     QStringLiteral("Operador ou senha inválidos."));
        const QString sixth = loginFailure(s.port, QStringLiteral("errada"));
        QVERIFY2(sixth.contains(QLatin1String("Tente novamente em 1 segundo(s).")), qPrintable(sixth));
        QVERIFY(!loginFailure(s.port, QString::fromLatin1(kPassword)).isEmpty()); // still waiting
        QTest::qWait(1100);
        QCOMPARE(loginFailure(s.port, QString::fromLatin1(kPassword)), QString());
        const QString log = s.logText();
        QVERIFY(
            log.contains(QLatin1String("\"operator\":\"TESTE\",\"peer\":\"127.0.0.1\",\"object\":\"Auth\"")));
        QVERIFY(!log.contains(QLatin1String("errada")));
        QVERIFY(!log.contains(QLatin1String(kPassword)));
    }

    // Bytes trickling in do not extend the time a request may take to arrive, before the HTTP
    // layer (the request line) or inside it (the body).
    void trickleIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("request line") << QByteArray("POST /rpc/Auth HTTP/1.1\r\nHost: x\r\n");
        QTest::newRow("body") << QByteArray(
            "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n" + QByteArray(900, ' '));
    }
    void trickleIsCutOff()
    {
        QFETCH(QByteArray, request);
        OwnServer s([](auto& o) { o.requestDeadline = std::chrono::milliseconds(1000); });
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(s.port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        QElapsedTimer t;
        t.start();
        bool cut = false;
        // One byte every 100 ms: the whole request would take far longer than the deadline.
        for (qsizetype i = 0; i < request.size() && t.elapsed() < 10000 && !cut; ++i) {
            if (::send(fd, request.constData() + i, 1, MSG_NOSIGNAL) != 1)
                cut = true;
            char c;
            if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0)
                cut = true;
            QThread::msleep(100);
        }
        ::close(fd);
        QVERIFY(cut);
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }

    // An answered keep-alive connection left idle is closed at its deadline, not before; and the
    // gate, which keeps the deadlines, sleeps in between: an idle server has no tick.
    void idleConnectionClosedAtDeadline()
    {
        OwnServer s([](auto& o) { o.requestDeadline = std::chrono::milliseconds(1000); });
        const auto gateSleeps = [] {
            QDir tasks(QStringLiteral("/proc/self/task"));
            for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
                if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "qrv-gate")
                    continue;
                QFile status(tasks.filePath(tid + QStringLiteral("/status")));
                status.open(QIODevice::ReadOnly);
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("voluntary_ctxt_switches:"))
                        return line.mid(24).trimmed().toInt();
            }
            return -1;
        };
        const int before = gateSleeps();
        QVERIFY(before >= 0);
        QThread::msleep(600);
        QVERIFY2(gateSleeps() - before <= 1, qPrintable(QString::number(gateSleeps() - before)));

        QElapsedTimer t;
        t.start();
        const Exchange e = exchange(s.port, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", 3000);
        QCOMPARE(statusOf(e.answer), 200);
        QVERIFY(e.closed);
        QVERIFY2(t.elapsed() >= 900 && t.elapsed() < 1600, qPrintable(QString::number(t.elapsed())));
    }

    // Connections over the per-address limit are refused at once, whether the ones that count are
    // still waiting for their request line or already served; a closed one frees its place.
    void perPeerLimit()
    {
        OwnServer s([](auto& o) { o.maxConnectionsPerPeer = 3; });
        const auto open = [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(s.port));
            ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            return fd;
        };
        const auto health = [](int fd) {
            const char r[] = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
            (void)::send(fd, r, sizeof r - 1, MSG_NOSIGNAL);
            char buf[512];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            return n > 12 ? QByteArray(buf, 12) : QByteArray();
        };
        const int served1 = open(), served2 = open();
        QCOMPARE(health(served1), QByteArray("HTTP/1.1 200"));
        QCOMPARE(health(served2), QByteArray("HTTP/1.1 200"));
        const int waiting = open();
        QThread::msleep(100);
        const int over = open();
        QCOMPARE(health(over), QByteArray("HTTP/1.1 503"));
        ::close(over);
        ::close(served1);
        QByteArray again;
        for (int i = 0; i < 50 && again != "HTTP/1.1 200"; ++i) { // the server notices the close
            QThread::msleep(20);
            const int fd = open();
            again = health(fd);
            ::close(fd);
        }
        QCOMPARE(again, QByteArray("HTTP/1.1 200"));
        ::close(served2);
        ::close(waiting);
    }

    // A stop while logins are in flight: each either gets its answer, stored, or no answer at all;
    // nothing acknowledged is missing from the database.
    void stopWithCallsInFlight()
    {
        OwnServer s;
        std::vector<std::thread> calls;
        std::vector<QString> tokens(8);
        for (std::size_t i = 0; i < tokens.size(); ++i)
            calls.emplace_back([&, i] {
                RpcClient c(QStringLiteral("127.0.0.1"), s.port, 30000);
                try {
                    tokens[i] = c.login(QString::fromLatin1(kOperator), QString::fromLatin1(kPassword)).token;
                } catch (const RpcError&) {
                }
            });
        QThread::msleep(30);
        s.stop();
        for (auto& t : calls)
            t.join();
        auto db = qrv::server::openDatabase(s.url);
        int answered = 0;
        for (const QString& token : tokens) {
            if (token.isEmpty())
                continue;
            ++answered;
            const std::string hash = qrv::server::PasswordHash::tokenHash(token.toStdString());
            const qrv::server::DbParam p[] = {std::string_view(hash)};
            QVERIFY(db->exists("SELECT 1 FROM SESSAO WHERE DSTOKENHASH = $1", p));
        }
        QVERIFY(answered > 0); // the calls that had arrived were finished, not dropped
    }

    // Rotation: after the file is moved away and reopened, new lines go to a new owner-only file.
    void logReopens()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("a.log")).toStdString();
        qrv::server::LogSink log(path);
        log.write("first");
        log.flush();
        QVERIFY(::rename(path.c_str(), (path + ".1").c_str()) == 0);
        log.write("second");
        QVERIFY(log.reopen());
        log.write("third");
        log.flush();
        QFile old(QString::fromStdString(path + ".1")), now(QString::fromStdString(path));
        QVERIFY(old.open(QIODevice::ReadOnly) && now.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("first\nsecond\n"));
        QCOMPARE(now.readAll(), QByteArray("third\n"));
        QCOMPARE(modeOf(path), QStringLiteral("600"));
    }

    // Lines are gathered into batches: each still reaches the file by itself, whether the writer was
    // asleep with nothing queued (a lost wake-up keeps it there) or busy with the lines before. On a
    // pipe every line goes through the writer; a regular file takes a line on an idle sink at once.
    // A log line's time is the C library's calendar reading of the instant, to the millisecond.
    void logTimeIsTheUtcCalendar_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<long>("nanoseconds");
        QTest::newRow("epoch") << qint64(0) << 0L;
        QTest::newRow("leap day") << qint64(1709251199) << 999999999L;       // 2024-02-29T23:59:59.999
        QTest::newRow("century not leap") << qint64(4107456000) << 1000000L; // 2100-03-01
        QTest::newRow("before the epoch") << qint64(-86401) << 500000000L;
        QTest::newRow("today") << qint64(::time(nullptr)) << 123456789L;
        QTest::newRow("year 9999") << qint64(253402300799) << 0L;
    }
    void logTimeIsTheUtcCalendar()
    {
        QFETCH(qint64, seconds);
        QFETCH(long, nanoseconds);
        std::string ours;
        qrv::server::appendUtc(ours, seconds, nanoseconds);
        const time_t t = static_cast<time_t>(seconds);
        tm parts{};
        QVERIFY(::gmtime_r(&t, &parts));
        char expected[40];
        const std::size_t n = std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &parts);
        std::snprintf(expected + n, sizeof expected - n, ".%03ldZ", nanoseconds / 1000000);
        QCOMPARE(QByteArray::fromStdString(ours), QByteArray(expected));
    }

    void logLinesArriveWithoutFlush_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("regular file") << false;
        QTest::newRow("pipe") << true;
    }
    void logLinesArriveWithoutFlush()
    {
        QFETCH(bool, pipe);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("a.log")).toStdString();
        int ends[2] = {-1, -1};
        std::FILE* stream = nullptr;
        if (pipe) {
            QVERIFY(::pipe(ends) == 0);
            ::fcntl(ends[0], F_SETFL, O_NONBLOCK); // the test reads what is there
            stream = ::fdopen(ends[1], "w");
        }
        std::unique_ptr<qrv::server::LogSink> log = pipe ? std::make_unique<qrv::server::LogSink>(stream)
                                                         : std::make_unique<qrv::server::LogSink>(path);
        QFile file(QString::fromStdString(path));
        QVERIFY(pipe || file.open(QIODevice::ReadOnly));
        QByteArray got, expected;
        const auto content = [&] {
            if (!pipe) {
                file.seek(0);
                return file.readAll();
            }
            char buf[4096];
            for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
                got.append(buf, n);
            return got;
        };
        for (int round = 0; round < 3; ++round) {
            const std::string line = "line " + std::to_string(round);
            log->write(line);
            expected += QByteArray::fromStdString(line) + '\n';
            if (!pipe) // written by the caller: there when write() returns
                QCOMPARE(content(), expected);
            QTRY_COMPARE_WITH_TIMEOUT(content(), expected, 2000);
            QThread::msleep(30); // long enough for the writer to fall asleep again
        }
        log.reset();
        if (stream)
            std::fclose(stream);
        if (ends[0] >= 0)
            ::close(ends[0]);
    }

    // A socket that takes a line only in part (its buffer full: the journal's, say): the caller
    // never waits, the writer sends the rest, and every line arrives whole and in each thread's
    // order once the reader reads.
    void logOntoFullSocketKeepsOrder()
    {
        int sv[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
        const int small = 4096;
        ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        std::FILE* stream = ::fdopen(sv[0], "w");
        constexpr int kThreads = 4, kLines = 400;
        QElapsedTimer t;
        t.start();
        auto log = std::make_unique<qrv::server::LogSink>(stream);
        std::vector<std::thread> writers;
        for (int w = 0; w < kThreads; ++w)
            writers.emplace_back([&log, w] {
                for (int i = 0; i < kLines; ++i)
                    log->write("writer " + std::to_string(w) + " line " + std::to_string(i) + " " +
                               std::string(static_cast<std::size_t>(40 + i % 50), 'x'));
            });
        for (auto& w : writers)
            w.join();
        QVERIFY2(t.elapsed() < 5000, "a writing thread waited on the full socket");
        QByteArray all;
        std::thread reader([&] {
            char buf[8192];
            for (ssize_t n; (n = ::read(sv[1], buf, sizeof buf)) > 0;)
                all.append(buf, n);
        });
        log.reset(); // writes what is queued, then ends its writer
        std::fclose(stream);
        reader.join();
        ::close(sv[1]);
        const QList<QByteArray> lines = all.split('\n');
        QCOMPARE(lines.size(), kThreads * kLines + 1);
        std::vector<int> next(kThreads, 0);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> words = lines[i].split(' ');
            QCOMPARE(words.size(), 5);
            const int w = words[1].toInt(), n = words[3].toInt();
            QCOMPARE(n, next[static_cast<std::size_t>(w)]++);
            QCOMPARE(words[4].size(), 40 + n % 50);
        }
    }

    // A call's line is written once its answer is out, not when the connection's next request
    // comes or the connection closes: the client keeps it open and idle, and the line arrives.
    void callLineWhileConnectionIdles()
    {
        OwnServer s;
        auto c = s.client();
        QVERIFY(
            c->call(QString::fromLatin1(kObject), QStringLiteral("GetSituCand"), {ref("01"), val("000001")})
                .ok);
        QFile file(QString::fromStdString(s.options.logFile));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto lineThere = [&file] {
            file.seek(0);
            const QByteArray text = file.readAll();
            return text.contains("\"method\":\"GetSituCand\"") && text.contains("\"operator\":\"TESTE\"") &&
                   text.contains("\"status\":200,\"ok\":true");
        };
        QTRY_VERIFY_WITH_TIMEOUT(lineThere(), 2000);
    }

    // Lines from many threads, still queued when the sink goes away, are all written whole.
    void logKeepsEveryLineOnClose()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("a.log")).toStdString();
        constexpr int kThreads = 8, kLines = 500;
        {
            qrv::server::LogSink log(path);
            std::vector<std::thread> writers;
            for (int t = 0; t < kThreads; ++t)
                writers.emplace_back([&log, t] {
                    for (int i = 0; i < kLines; ++i)
                        log.write("thread " + std::to_string(t) + " line " + std::to_string(i));
                });
            for (auto& w : writers)
                w.join();
        }
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), kThreads * kLines + 1); // the last split is after the final newline
        QVERIFY(lines.last().isEmpty());
        QSet<QByteArray> distinct(lines.begin(), lines.end() - 1);
        QCOMPARE(distinct.size(), kThreads * kLines);
        QVERIFY(distinct.contains("thread 7 line 499"));
    }
};

QTEST_GUILESS_MAIN(TestServerFaults)
#include "test_server_faults.moc"
