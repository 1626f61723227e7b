// qrv-server as systemd runs it: it says READY=1 on NOTIFY_SOCKET once it listens (Type=notify),
// RELOADING=1 and READY=1 around a SIGHUP, STOPPING=1 on SIGTERM; and when standard error is the
// journal's stream (JOURNAL_STREAM) each log line starts with its priority. A SIGHUP applies the
// settings file's limits that change without a restart.
#include "raw_http.h"
#include "server/log/journal_stream.h"
#include "test_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

using qrv::test::RawHttp;
using qrv::test::TestServer;

namespace {

void writeSettings(const QString& path, const QByteArray& server)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[server]\n" + server);
}

// The status of GET /health on a new connection from source while `held` keeps one open from there.
int healthBesideAnother(int port, const char* source)
{
    RawHttp held(port, source), second(port, source);
    if (!held.isOpen() || !second.isOpen() || !held.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n") ||
        held.read().status != 200)
        return -1;
    second.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    return second.read().status;
}

// Sends SIGHUP and waits for the reload's event line (the n-th of its kind); returns that line.
QString reloadLine(TestServer& server, int n)
{
    ::kill(pid_t(server.processId()), SIGHUP);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        const QStringList lines =
            server.serverLog().split(QLatin1Char('\n')).filter(QStringLiteral("settings reload"));
        if (lines.size() >= n)
            return lines.at(n - 1);
        QThread::msleep(20);
    }
    return {};
}

// The service manager's end of NOTIFY_SOCKET: a datagram socket in a folder of the test's.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : m_path(path.toStdString())
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", m_path.c_str());
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~NotifySocket() { ::close(m_fd); }
    // Every message received so far, appended to what came before.
    QString received()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_all += QString::fromUtf8(buffer, int(n)) + QLatin1Char('\n');
        return m_all;
    }

private:
    std::string m_path;
    int m_fd = -1;
    QString m_all;
};

} // namespace

class TestServiceManager : public QObject {
    Q_OBJECT
private slots:
    void tellsTheServiceManagerAndTheJournal()
    {
        TestServer prepared(false); // the database only
        QVERIFY2(prepared.errorString().isEmpty(), qPrintable(prepared.errorString()));
        QTemporaryDir dir;
        NotifySocket notify(dir.filePath(QStringLiteral("notify")));
        const QString log = dir.filePath(QStringLiteral("journal"));
        QFile(log).open(QIODevice::WriteOnly);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(log).constData(), &st), 0);

        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        server.setProcessEnvironment(env);
        server.setStandardErrorFile(log, QIODevice::Append);
        server.start(TestServer::serverBinary(),
                     {QStringLiteral("serve"), QStringLiteral("--db"), prepared.dbUrl(),
                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                      QStringLiteral("--allow-root")});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(notify.received().contains(QStringLiteral("READY=1")), 20000);
        QVERIFY(notify.received().contains(QStringLiteral("STATUS=Atendendo em 127.0.0.1:")));

        ::kill(pid_t(server.processId()), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(notify.received().contains(QStringLiteral("RELOADING=1\nREADY=1")), 20000);
        QVERIFY(!notify.received().contains(QStringLiteral("STOPPING=1")));
        server.terminate();
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 0);
        QVERIFY(notify.received().contains(QStringLiteral("STOPPING=1")));

        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QVERIFY(lines.size() >= 3); // listening, log reopened, stopped
        for (const QByteArray& line : lines)
            QVERIFY2(line.startsWith("<6>{"), line.constData());
    }

    // SIGHUP reads the same settings file again: a lower per-address limit acts on the next
    // connection, metrics-allow is taken (or the whole reload refused) and what needs a restart is
    // named and left alone; a file that no longer reads leaves the limits as they were.
    void reloadAppliesTheLiveSettings()
    {
        TestServer server(false);
        QVERIFY2(server.errorString().isEmpty(), qPrintable(server.errorString()));
        const QString settings = server.dir() + QStringLiteral("/qrv.ini");
        writeSettings(settings, "max-per-peer=2\n");
        server.setServeArguments({QStringLiteral("--config"), settings});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QCOMPARE(healthBesideAnother(server.port(), "127.0.0.2"), 200);

        writeSettings(settings, "max-per-peer=1\nmetrics-allow=10.0.0.0/8, 192.168.1.7\nthreads=3\n");
        const QString applied = reloadLine(server, 1);
        QVERIFY2(applied.contains(QStringLiteral("\"settings reloaded\"")), qPrintable(applied));
        QVERIFY2(applied.contains(QStringLiteral("max-per-peer=1, metrics-allow=10.0.0.0/8,192.168.1.7")),
                 qPrintable(applied));
        QVERIFY2(applied.contains(QStringLiteral("ignored until a restart: threads\"")), qPrintable(applied));
        QCOMPARE(healthBesideAnother(server.port(), "127.0.0.2"), 503);

        const QByteArray broken[] = {"max-per-peer=muitas\n", "max-per-peer=5\nmetrics-allow=a rede toda\n"};
        int n = 1;
        for (const QByteArray& text : broken) {
            writeSettings(settings, text);
            const QString failed = reloadLine(server, ++n);
            QVERIFY2(failed.contains(QStringLiteral("\"settings reload failed\"")), qPrintable(failed));
            QVERIFY2(failed.contains(QLatin1String(n == 2 ? "--max-per-peer" : "--metrics-allow")),
                     qPrintable(failed));
            QVERIFY2(server.isRunning(), qPrintable(server.serverLog()));
            QCOMPARE(healthBesideAnother(server.port(), "127.0.0.2"), 503);
        }

        writeSettings(settings, "max-per-peer=0\n"); // no limit
        const QString lifted = reloadLine(server, 4);
        QVERIFY2(lifted.contains(QStringLiteral("applied: max-per-peer=0")), qPrintable(lifted));
        QVERIFY2(!lifted.contains(QStringLiteral("ignored")), qPrintable(lifted));
        QCOMPARE(healthBesideAnother(server.port(), "127.0.0.2"), 200);
    }

    // A start that fails says why at the error priority.
    void aRefusalReachesTheJournalAsAnError()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("journal"));
        QFile(log).open(QIODevice::WriteOnly);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(log).constData(), &st), 0);
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        server.setProcessEnvironment(env);
        server.setStandardErrorFile(log);
        server.start(TestServer::serverBinary(),
                     {QStringLiteral("serve"), QStringLiteral("--db"),
                      QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("none.db")),
                      QStringLiteral("--allow-root")});
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 1);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll().startsWith("<3>qrv-server: O banco"), "no error priority");
    }

    void priorities_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("priority");
        QTest::newRow("a call") << QByteArray(R"({"time":"t","method":"GetTeste","status":200,"ok":true})")
                                << 6;
        QTest::newRow("a refused call")
            << QByteArray(R"({"time":"t","method":"Login","status":401,"ok":false,"error":"Senha"})") << 5;
        QTest::newRow("a failed call")
            << QByteArray(R"({"time":"t","method":"SetTestCand","status":503,"ok":false,"error":"x"})") << 3;
        QTest::newRow("a fault") << QByteArray(R"({"time":"t","event":"fault","detail":"x"})") << 2;
        QTest::newRow("a failed reopen") << QByteArray(R"({"time":"t","event":"log reopen failed"})") << 4;
    }
    void priorities()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, priority);
        QCOMPARE(int(qrv::server::JournalStream::priorityOf(line.toStdString())), priority);
    }
};

QTEST_GUILESS_MAIN(TestServiceManager)
#include "test_service_manager.moc"
