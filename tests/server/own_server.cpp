/*
 * Runs an AppServer on its own thread inside the test process, over a SQLite file seeded first.
 * Clients log in through loopback, and stopping joins the thread.
 */
#include "own_server.h"

#include "server_fixture.h"

#include "server/db/db.h"

#include <QFile>

namespace qrv::test {

OwnServer::OwnServer(const Configure& configure)
{
    dbPath = path("s.db");
    url = "sqlite:" + dbPath;
    ServerFixture::initWithFirstOperator(url);
    {
        // Scoped so this handle is gone before the server is created.
        auto db = server::openDatabase(url);
        for (const QString& s : statementsOf(fixtureScript()))
            db->execScript(s.toStdString());
    }
    options.dbUrl = url;
    options.port = 0;
    options.threads = 4;
    options.log = nullptr;
    options.logFile = path("server.log");
    // Runs after the defaults, so a test can override them.
    if (configure)
        configure(options);
    server = std::make_unique<server::AppServer>(options);
    // With port 0 the system picks a free port; client() needs the number returned here.
    port = server->bind();
    thread = std::thread([this] { server->run(); });
}

OwnServer::~OwnServer()
{
    stop();
}

void OwnServer::stop()
{
    // The destructor calls this again after an explicit stop, and a second join would throw.
    if (m_stopped)
        return;
    m_stopped = true;
    server->stop();
    thread.join();
}

std::string OwnServer::path(const char* name) const
{
    return dir.filePath(QString::fromLatin1(name)).toStdString();
}

std::unique_ptr<rpc::RpcClient> OwnServer::client()
{
    auto c = std::make_unique<rpc::RpcClient>(QStringLiteral("127.0.0.1"), port, 30000);
    c->login(QStringLiteral("TESTE"), QString::fromLatin1(ServerFixture::kPassword));
    return c;
}

QString OwnServer::logText()
{
    server->reopenLog(); // waits for what was queued to be written
    QFile f(QString::fromStdString(options.logFile));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace qrv::test
