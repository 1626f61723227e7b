#pragma once
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace qrv::rpc {
class RpcClient;
}
namespace qrv::server {
class AppServer;
}

namespace qrv::bench {

// An application server in this process on a free loopback port, logging to /dev/null (the cost of
// the log line stays in), for the life of the object.
class LocalServer {
public:
    // Clients log in as `operatorCode` with `password`.
    LocalServer(const std::string& url, QString operatorCode, QString password);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    std::unique_ptr<rpc::RpcClient> client();
    int port() const { return m_port; }

private:
    QString m_operator, m_password;
    std::FILE* m_log;
    std::unique_ptr<server::AppServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A PostgreSQL schema of its own, dropped and made anew in the database of `baseUrl`: the URL that
// uses it.
std::string freshPostgresSchema(const std::string& baseUrl, const std::string& schema);

} // namespace qrv::bench
