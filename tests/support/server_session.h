#pragma once
// A real qrv-server over a fresh copy of the fixture database, logged in, with the framework's
// session and the shared read-only database set on it as the host sets them.
#include "test_server.h"

#include <QString>
#include <QStringList>

namespace qrv::test {

class ServerSession {
public:
    // pgUrl: a fresh PostgreSQL database instead of the SQLite file (see TestServer).
    explicit ServerSession(const QString& pgUrl = {}) : server(true, pgUrl) {}

    TestServer server;
    QString token;

    // Logs in and sets the session (company 01) and the shared database; false with `error` set
    // when the server is not running or the login fails.
    bool setUp(QString* error = nullptr);
    // The session as setUp leaves it, again (a test changed the company, say).
    void useSession();

    // Methods called since the last clearRecordedCalls, in order ("GetTeste", ...), logins left out.
    QStringList methods() const;
    int count(const QString& method) const { return int(server.recordedCalls(method).size()); }
    // The first column of the first row of a query on the database, as a number.
    int rows(const QString& sql) { return server.scalar(sql).toInt(); }
};

} // namespace qrv::test
