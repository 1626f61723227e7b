// qrv-server as systemd runs it: it says READY=1 on NOTIFY_SOCKET once it listens (Type=notify),
// RELOADING=1 and READY=1 around a SIGHUP, STOPPING=1 on SIGTERM; and when standard error is the
// journal's stream (JOURNAL_STREAM) each log line starts with its priority.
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

using qrv::test::TestServer;

namespace {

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
