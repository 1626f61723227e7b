/*
 * Holds the process's one session and lets module code read it through free functions that ask it
 * afresh on each call, so a changed company, operator or server shows at the next read.
 */
#include "framework/connection/session.h"

namespace qrv::fw {

Session& Session::instance()
{
    static Session session;
    return session;
}

void Session::setOperator(const QString& code, const QString& name)
{
    m_operatorCode = code;
    m_operatorName = name;
}

void Session::setServer(const QString& host, int port)
{
    m_serverHost = host;
    m_serverPort = port;
}

bool Session::relogin() const
{
    // Calling an empty std::function would throw, so no handler counts as a refused login.
    return m_relogin ? m_relogin() : false;
}

void Session::clear()
{
    *this = Session();
}

QString EmprProc()
{
    return Session::instance().company();
}

QString Operador()
{
    return Session::instance().operatorCode();
}

QString WebURL()
{
    return Session::instance().serverHost();
}

int WebPort()
{
    return Session::instance().serverPort();
}

} // namespace qrv::fw
