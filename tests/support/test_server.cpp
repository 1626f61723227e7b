/*
 * Runs a private server process for a test and keeps a second, direct connection to its database.
 * Construction goes strictly in order: the server's own init creates the database, the helper
 * connection opens on it, the fixture goes in, and then serve starts and is polled until it
 * answers. The temporary folder is where the two processes meet: waitListening learns the port
 * from the log there, and recordedCalls reads the traffic. Failures are reported through fail,
 * which stores the text behind errorString and returns false.
 */
#include "test_server.h"
#include "sql_script.h"

#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUuid>

namespace qrv::test {
namespace {

QString generatedPassword()
{
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    // sizeof counts the closing NUL, hence the minus one; bounded excludes its limit, so the index
    // stays on a real character.
    for (int i = 0; i < 24; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return out;
}

QProcessEnvironment childEnvironment(const QString& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A password exported in the developer's shell must not reach the child; addOperator puts its
    // own in afterwards.
    env.remove(QStringLiteral("QRV_PASSWORD"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    return env;
}

// An index out of range gives an empty object, so text and type return "" and byRef false instead
// of failing.
QJsonObject paramAt(const QJsonArray& params, int n)
{
    return n >= 0 && n < params.size() ? params.at(n).toObject() : QJsonObject();
}

} // namespace

QString RecordedCall::text(int n) const
{
    return paramAt(params, n).value(QStringLiteral("v")).toString();
}

QString RecordedCall::type(int n) const
{
    return paramAt(params, n).value(QStringLiteral("vt")).toString();
}

bool RecordedCall::byRef(int n) const
{
    return paramAt(params, n).value(QStringLiteral("byref")).toBool();
}

QString TestServer::serverBinary()
{
    QString dir = qEnvironmentVariable("QRV_BIN_DIR");
#ifdef QRV_DEFAULT_BIN_DIR
    if (dir.isEmpty())
        dir = QStringLiteral(QRV_DEFAULT_BIN_DIR);
#endif
    return dir + QStringLiteral("/qrv-server");
}

// The random connection name keeps several servers in one test process apart, since Qt's
// connection registry is global.
TestServer::TestServer(bool startNow, const QString& pgUrl)
    : m_pgUrl(pgUrl), m_password(generatedPassword()),
      m_connection(QStringLiteral("qrvtest-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!m_dir.isValid()) {
        fail(QStringLiteral("cannot create a temporary folder"));
        return;
    }
    if (!initDatabase() || !applyFixture())
        return;
    if (startNow)
        start();
}

TestServer::~TestServer()
{
    // The server has to end before the members are destroyed, because m_dir then deletes the
    // folder it writes to.
    stop();
    {
        // The handle lives in its own block so that it is gone before removeDatabase, which warns
        // about connections still in use; false avoids opening a closed one just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

QString TestServer::dbPath() const
{
    return m_dir.filePath(QStringLiteral("t.db"));
}

QString TestServer::dbUrl() const
{
    return m_pgUrl.isEmpty() ? QStringLiteral("sqlite:") + dbPath() : m_pgUrl;
}

QString TestServer::logPath() const
{
    return m_dir.filePath(QStringLiteral("server.log"));
}

QString TestServer::serverLog() const
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool TestServer::fail(const QString& text)
{
    m_error = text;
    const QString log = serverLog();
    if (!log.isEmpty())
        m_error += QStringLiteral("\n--- server log ---\n") + log.right(4000);
    return false;
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && m_port > 0;
}

bool TestServer::addOperator(const QString& code, const QString& name, const QString& password,
                             const QStringList& companies)
{
    QStringList args{QStringLiteral("init"),
                     QStringLiteral("--db"),
                     dbUrl(),
                     QStringLiteral("--operator"),
                     code,
                     QStringLiteral("--operator-name"),
                     name};
    for (const QString& c : companies)
        args << QStringLiteral("--company") << c;
    QProcess init;
    QProcessEnvironment env = childEnvironment(m_dir.path());
    // Through the environment the password stays out of the argument list, which other processes
    // can see.
    env.insert(QStringLiteral("QRV_PASSWORD"), password);
    init.setProcessEnvironment(env);
    init.setProcessChannelMode(QProcess::MergedChannels);
    init.start(serverBinary(), args);
    if (!init.waitForFinished(60000) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0)
        return fail(QStringLiteral("qrv-server init failed (%1): %2")
                        .arg(serverBinary(), QString::fromUtf8(init.readAll()) + init.errorString()));
    return true;
}

bool TestServer::initDatabase()
{
    if (!addOperator(operatorCode(), operatorName(), m_password, companies()))
        return false;

    return openHelperConnection();
}

bool TestServer::openHelperConnection()
{
    // On a reconnect the name is already registered, so the entry is closed and configured again
    // rather than added twice.
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
    else if (m_pgUrl.isEmpty())
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    else
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (m_pgUrl.isEmpty()) {
        db.setDatabaseName(dbPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        const QUrl url(m_pgUrl);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        // The URL path starts with a slash: "/qrv" gives the database name "qrv".
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName());
    }
    if (!db.open())
        return fail(QStringLiteral("cannot open %1: %2").arg(dbUrl(), db.lastError().text()));
    // SQLite enforces foreign keys per connection and normally has them off, so each open has to
    // switch them on.
    if (m_pgUrl.isEmpty())
        QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    return true;
}

// A statement on the helper connection; a PostgreSQL restarted meanwhile is connected to again once.
bool TestServer::run(QSqlQuery& q, const QString& sql)
{
    q = QSqlQuery(QSqlDatabase::database(m_connection));
    if (q.exec(sql))
        return true;
    if (m_pgUrl.isEmpty())
        return false;
    // Drops the query bound to the old connection before that is closed and reopened. Any failed
    // PostgreSQL statement comes this way, a plain SQL error too, and is then executed a second
    // time.
    q = QSqlQuery();
    if (!openHelperConnection())
        return false;
    q = QSqlQuery(QSqlDatabase::database(m_connection));
    return q.exec(sql);
}

bool TestServer::applyFixture()
{
    QFile f(fixturePath());
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the fixture %1").arg(fixturePath()));
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    // One transaction for the whole script: a failing statement rolls back the ones before it, so
    // no half-filled fixture remains.
    db.transaction();
    for (const QString& statement : statementsOf(QString::fromUtf8(f.readAll()))) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            db.rollback();
            return fail(
                QStringLiteral("fixture statement failed: %1\n%2").arg(q.lastError().text(), statement));
        }
    }
    db.commit();
    return true;
}

bool TestServer::start()
{
    if (isRunning())
        return true;
    delete m_process;
    m_process = new QProcess;
    m_process->setProcessEnvironment(childEnvironment(m_dir.path()));
    m_process->setStandardOutputFile(logPath(), QIODevice::Append);
    m_process->setStandardErrorFile(logPath(), QIODevice::Append);
    // Taken before the launch because the log is appended to: if an earlier run left 1200 bytes,
    // the search begins at byte 1200 and cannot find that run's old listening line.
    const qint64 offset = QFile(logPath()).size();
    // m_port is 0 on the first start, which lets the system pick a free port; after a stop it
    // still holds, say, 41234, and the same port is asked for.
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(m_port);
    m_process->start(serverBinary(),
                     QStringList{QStringLiteral("serve"), QStringLiteral("--db"), dbUrl(),
                                 QStringLiteral("--listen"), listen, QStringLiteral("--record"),
                                 m_dir.filePath(QStringLiteral("calls.jsonl")),
                                 QStringLiteral("--drain-seconds"), QStringLiteral("0"),
                                 QStringLiteral("--allow-root")} + // CI runs the tests as root
                         m_serveArguments);
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("cannot start %1: %2").arg(serverBinary(), m_process->errorString()));
    return waitListening(offset);
}

bool TestServer::waitListening(qint64 logOffset)
{
    static const QRegularExpression listening(
        QStringLiteral("\"event\":\"listening\",\"address\":\"[^\"]*:(\\d+)\""));
    // One limit of 20 seconds covers both loops, finding the port and then getting a ping
    // answered.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return fail(QStringLiteral("qrv-server serve ended with code %1").arg(m_process->exitCode()));
        QFile f(logPath());
        if (f.open(QIODevice::ReadOnly)) {
            f.seek(logOffset);
            const auto match = listening.match(QString::fromUtf8(f.readAll()));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                rpc::RpcClient probe(host(), m_port, 2000);
                while (!deadline.hasExpired()) {
                    if (probe.ping())
                        return true;
                    QThread::msleep(10);
                }
                break;
            }
        }
        m_process->waitForFinished(10); // also lets a failed start show up
    }
    return fail(QStringLiteral("qrv-server did not come up in time"));
}

bool TestServer::stop()
{
    if (!m_process)
        return true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // A server that does not end on SIGTERM is killed and still counts as a failure, even
        // though it is gone afterwards.
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            delete m_process;
            m_process = nullptr;
            return fail(QStringLiteral("qrv-server did not stop on SIGTERM"));
        }
    }
    // Read before the delete; a server that had already crashed by itself is reported here as
    // well. m_port is left alone for the next start.
    const bool clean = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    delete m_process;
    m_process = nullptr;
    return clean ? true : fail(QStringLiteral("qrv-server stopped with an error"));
}

QString TestServer::login()
{
    try {
        rpc::RpcClient client(host(), m_port);
        return client.login(operatorCode(), m_password).token;
    } catch (const rpc::RpcError& e) {
        fail(QStringLiteral("login failed: ") + e.text());
        return {};
    }
}

QList<RecordedCall> TestServer::recordedCalls() const
{
    QList<RecordedCall> out;
    QFile f(m_dir.filePath(QStringLiteral("calls.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The file is read anew on each call, one JSON object a line; the empty piece after the final
    // newline is skipped.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        out.append(RecordedCall{o.value(QStringLiteral("object")).toString(),
                                o.value(QStringLiteral("method")).toString(),
                                o.value(QStringLiteral("params")).toArray()});
    }
    return out;
}

QList<RecordedCall> TestServer::recordedCalls(const QString& method) const
{
    QList<RecordedCall> out;
    for (const RecordedCall& c : recordedCalls())
        if (c.method == method)
            out.append(c);
    return out;
}

void TestServer::clearRecordedCalls()
{
    QFile f(m_dir.filePath(QStringLiteral("calls.jsonl")));
    if (f.exists())
        f.resize(0);
}

bool TestServer::exec(const QString& sql)
{
    QSqlQuery q;
    if (!run(q, sql))
        return fail(QStringLiteral("statement failed: %1\n%2").arg(q.lastError().text(), sql));
    return true;
}

QVariant TestServer::scalar(const QString& sql)
{
    QSqlQuery q;
    if (!run(q, sql)) {
        fail(QStringLiteral("query failed: %1\n%2").arg(q.lastError().text(), sql));
        return {};
    }
    // No row and a failed query both give an invalid QVariant; only the failure changes
    // errorString.
    return q.next() ? q.value(0) : QVariant();
}

} // namespace qrv::test
