#pragma once
#include "rpc/rpc_client.h"
#include "server/app_server.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qrv::test {

// An application server of its own, in this process, over a fresh SQLite database with the fixture
// data, its log in a file of its folder; for tests that need options the shared fixture does not
// have. Operator TESTE (companies 01 and 02, password ServerFixture::kPassword).
class OwnServer {
public:
    using Configure = std::function<void(server::ServeOptions&)>;
    explicit OwnServer(const Configure& configure = {});
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    void stop();                              // once; later calls do nothing
    std::string path(const char* name) const; // a file in the server's folder
    std::unique_ptr<rpc::RpcClient> client(); // logged in as TESTE
    QString logText();                        // the log so far, what was queued written first

    QTemporaryDir dir;
    std::string dbPath, url;
    server::ServeOptions options;
    std::unique_ptr<server::AppServer> server;
    std::thread thread;
    int port = 0;

private:
    bool m_stopped = false;
};

} // namespace qrv::test
