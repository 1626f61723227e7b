#pragma once
#include "server/db/db.h"

#include <string>

namespace qrv::server {

// One database connection per worker thread, opened on the thread's first call and kept for the
// thread's life (prepared statements live with it).
class ConnectionPool {
public:
    explicit ConnectionPool(std::string url);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    DbConnection& local();
    const std::string& url() const { return m_url; }

private:
    std::string m_url;
    unsigned long long m_id;
};

} // namespace qrv::server
