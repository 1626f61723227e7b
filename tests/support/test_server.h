#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

namespace qrv::test {

// One call as it reached the server (qrv-server serve --record): the object, the method and the
// params exactly as sent, in wire form ([{"vt":"bstr","v":"01","byref":true}, ...]). Calls to Auth
// carry no params (passwords are never recorded).
struct RecordedCall {
    QString object; // "QRV00300.rdmAvaliacao", "Auth"
    QString method; // "GetTeste", ...
    QJsonArray params;

    // The n-th param's "v" as text ("" when absent); its "vt"; whether it went by reference.
    QString text(int n) const;
    QString type(int n) const;
    bool byRef(int n) const;
};

// A real qrv-server on loopback over a fresh SQLite database with a small fixed data set, for tests.
//
//   qrv::test::TestServer server;                 // init + fixture + serve; never throws
//   QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
//   rpc::RpcClient client(server.host(), server.port());
//   client.login(server.operatorCode(), server.password());  // or: client.setToken(server.login());
//
// What it does: makes a temporary folder; runs
//   qrv-server init --db sqlite:<tmp>/t.db --operator TESTE --operator-name "Operador de Teste"
//                   --company 01 --company 02          (QRV_PASSWORD = a generated password)
// applies tests/support/fixture.sql (companies 01, 02, 03 - the operator has 01 and 02 only;
// candidates 000001..000006; tests 001..005; situations 01..04; results and evaluations in company
// 01; 000003 has no test results; ADMISSAO (01, 000004) refers to its evaluation of 2025-02-10: see
// the file's header for every row); then starts
//   qrv-server serve --db sqlite:<tmp>/t.db --listen 127.0.0.1:<free port> --record <tmp>/calls.jsonl
// and waits until GET /health answers. The server's log goes to <tmp>/server.log. The destructor
// stops the server and removes the folder.
//
// The binary comes from $QRV_BIN_DIR/qrv-server (qrv_add_test sets it), else from the build's bin
// folder. The child gets XDG_CONFIG_HOME=<tmp>/config, so no user settings file reaches it.
class TestServer {
public:
    // start: false leaves the database ready and the server not running (call start()).
    // pgUrl: a fresh, empty PostgreSQL database ("postgresql://user@host:port/db") to use instead
    // of the SQLite file; exec and scalar then reconnect once when the database was restarted.
    explicit TestServer(bool start = true, const QString& pgUrl = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // State. errorString() explains the last failure (set-up, start, exec) with the server's log.
    bool isRunning() const;
    QString errorString() const { return m_error; }

    // Where it listens and what it serves. The port stays the same across stop()/start().
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString dbPath() const; // <tmp>/t.db
    QString dbUrl() const;  // sqlite:<tmp>/t.db, or the PostgreSQL URL given
    QString operatorCode() const { return QStringLiteral("TESTE"); }
    QString operatorName() const { return QStringLiteral("Operador de Teste"); }
    QString password() const { return m_password; }
    QStringList companies() const { return {QStringLiteral("01"), QStringLiteral("02")}; }
    QString dir() const { return m_dir.path(); }
    QString logPath() const;                                                    // the server's standard error
    QString serverLog() const;                                                  // its contents
    qint64 processId() const { return m_process ? m_process->processId() : 0; } // 0: not running

    // Logs in as the test operator over a fresh connection; returns the token ("" on failure,
    // with errorString() set).
    QString login();

    // Adds an operator (or sets its password and companies) through the server's own init.
    bool addOperator(const QString& code, const QString& name, const QString& password,
                     const QStringList& companies);

    // Calls recorded since start or the last clearRecordedCalls(), oldest first; optionally only those
    // of one method.
    QList<RecordedCall> recordedCalls() const;
    QList<RecordedCall> recordedCalls(const QString& method) const;
    void clearRecordedCalls();

    // Extra fixture rows or checks, straight on the SQLite file (Qt Sql), while the server runs.
    // exec runs one statement; false on error (see errorString()). scalar gives the first column
    // of the first row (invalid QVariant when none).
    bool exec(const QString& sql);
    QVariant scalar(const QString& sql);

    // Stops the server (SIGTERM, then waits) and starts it again on the same port. Both return
    // false with errorString() set on failure.
    bool stop();
    bool start();
    // More options for serve (limits: --request-timeout 1, ...), from the next start() on.
    void setServeArguments(const QStringList& arguments) { m_serveArguments = arguments; }

    static QString serverBinary();

private:
    bool initDatabase();
    bool applyFixture();
    bool waitListening(qint64 logOffset);
    bool fail(const QString& text);
    bool openHelperConnection();
    bool run(QSqlQuery& q, const QString& sql);

    QTemporaryDir m_dir;
    QString m_pgUrl;
    QString m_password;
    QString m_connection; // Qt Sql connection name
    QProcess* m_process = nullptr;
    int m_port = 0;
    QString m_error;
    QStringList m_serveArguments;
};

} // namespace qrv::test
