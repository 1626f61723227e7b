#pragma once
#include "framework/fw_export.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qrv::fw {

// The logged-in session: set by the host after login (and by tests), read by the framework and
// the screens at the moment of use.
class QRV_FW_EXPORT Session {
public:
    static Session& instance();

    QString company() const { return m_company; }
    void setCompany(const QString& code) { m_company = code; }
    QString operatorCode() const { return m_operatorCode; }
    QString operatorName() const { return m_operatorName; }
    void setOperator(const QString& code, const QString& name = {});
    QStringList companies() const { return m_companies; }
    void setCompanies(const QStringList& codes) { m_companies = codes; }

    // The application server: host name or address, and port.
    QString serverHost() const { return m_serverHost; }
    int serverPort() const { return m_serverPort; }
    void setServer(const QString& host, int port);

    // The login token sent with every call (never shown or logged).
    QString token() const { return m_token; }
    void setToken(const QString& token) { m_token = token; }

    // URL of the shared read-only database: "sqlite:PATH" or "postgresql://...".
    QString databaseUrl() const { return m_databaseUrl; }
    void setDatabaseUrl(const QString& url) { m_databaseUrl = url; }

    // Called when the server answers that the token is no longer valid: the host logs in again,
    // stores the new token with setToken and returns true; false gives up. The connection retries
    // the call once after a true answer.
    using ReloginHandler = std::function<bool()>;
    void setReloginHandler(ReloginHandler handler) { m_relogin = std::move(handler); }
    bool relogin() const;
    bool hasReloginHandler() const { return bool(m_relogin); }

    void clear(); // everything back to empty (tests)

private:
    Session() = default;
    QString m_company, m_operatorCode, m_operatorName, m_serverHost, m_token, m_databaseUrl;
    QStringList m_companies;
    int m_serverPort = 0;
    ReloginHandler m_relogin;
};

// The names module code calls.
QRV_FW_EXPORT QString EmprProc(); // current company code
QRV_FW_EXPORT QString Operador(); // current operator code
QRV_FW_EXPORT QString WebURL();   // application server host
QRV_FW_EXPORT int WebPort();      // application server port

} // namespace qrv::fw
