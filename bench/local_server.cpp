/*
 * Runs an application server on a background thread of the benchmark process, hands out logged-in
 * clients for it, and prepares an empty PostgreSQL schema for a benchmark.
 */
#include "local_server.h"

#include "rpc/rpc_client.h"
#include "server/app_server.h"
#include "server/db/db.h"

#include <utility>

namespace qrv::bench {

LocalServer::LocalServer(const std::string& url, QString operatorCode, QString password)
    : m_operator(std::move(operatorCode)), m_password(std::move(password))
{
    m_log = std::fopen("/dev/null", "w");
    server::ServeOptions o;
    o.dbUrl = url;
    o.port = 0;
    o.log = m_log;
    m_server = std::make_unique<server::AppServer>(o);
    // Bound before the thread starts, so port() and client() have the port once the constructor
    // returns.
    m_port = m_server->bind();
    m_thread = std::thread([this] { m_server->run(); });
}

LocalServer::~LocalServer()
{
    m_server->stop();
    m_thread.join();
    // Closed last: the server may log until its thread has joined.
    std::fclose(m_log);
}

std::unique_ptr<rpc::RpcClient> LocalServer::client()
{
    auto c = std::make_unique<rpc::RpcClient>(QStringLiteral("127.0.0.1"), m_port, 60000);
    c->login(m_operator, m_password);
    return c;
}

std::string freshPostgresSchema(const std::string& baseUrl, const std::string& schema)
{
    auto admin = server::openDatabase(baseUrl);
    admin->execScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
    // %3D is an encoded '='; a base URL that already has a '?' gets '&' instead.
    return baseUrl + (baseUrl.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema;
}

} // namespace qrv::bench
