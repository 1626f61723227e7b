/*
 * Puts a logged-in test server behind the framework's process-wide session: setUp gets the token
 * first because useSession hands it to that session, then opens the database, stopping at the
 * first step that fails.
 */
#include "server_session.h"

#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/session.h"

namespace qrv::test {

bool ServerSession::setUp(QString* error)
{
    const auto failed = [&] {
        if (error)
            *error = server.errorString();
        return false;
    };
    if (!server.isRunning())
        return failed();
    token = server.login();
    if (token.isEmpty())
        return failed();
    useSession();
    // An open that throws becomes a false return with the exception's own text, but token and
    // session stay set from the steps before.
    try {
        fw::DtmDBGeral::open(server.dbUrl());
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void ServerSession::useSession()
{
    fw::Session& s = fw::Session::instance();
    s.clear();
    s.setServer(server.host(), server.port());
    s.setToken(token);
    s.setCompany(QStringLiteral("01"));
    s.setCompanies(server.companies());
    s.setOperator(server.operatorCode(), server.operatorName());
    s.setDatabaseUrl(server.dbUrl());
}

QStringList ServerSession::methods() const
{
    QStringList out;
    for (const auto& c : server.recordedCalls())
        if (c.object != QLatin1String("Auth"))
            out << c.method;
    return out;
}

} // namespace qrv::test
