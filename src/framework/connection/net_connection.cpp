#include "framework/connection/net_connection.h"

#include "framework/connection/responsive_call.h"
#include "framework/connection/session.h"
#include "framework/services/settings.h"

#include "core/errors.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"

namespace qrv::fw {

namespace {

constexpr int kDefaultTimeoutMs = 30000;

int configuredTimeout()
{
    bool ok = false;
    const int value = openSettings()->value(QStringLiteral("server/timeoutMs")).toInt(&ok);
    return ok && value > 0 ? value : kDefaultTimeoutMs;
}

} // namespace

rpc::Result RemoteServer::call(const QString& method, const std::vector<core::Value>& params)
{
    return m_connection.call(method, params);
}

TNetConnection::TNetConnection(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
}

TNetConnection::~TNetConnection() = default;

QString TNetConnection::address() const
{
    return QStringLiteral("%1:%2").arg(Host).arg(Port);
}

bool TNetConnection::connected() const
{
    return m_client != nullptr;
}

void TNetConnection::setConnected(bool on)
{
    if (on == connected()) {
        m_wanted = on;
        return;
    }
    if (!on) {
        m_wanted = false;
        close();
        return;
    }
    m_wanted = true;
    // The screen's BeforeConnect is its own code: its failures always reach the caller.
    if (BeforeConnect)
        BeforeConnect(*this);
    try {
        open();
    } catch (const core::Error& e) {
        m_lastError = e.text();
        if (ThrowException)
            throw;
        return;
    }
    if (AfterConnect)
        AfterConnect(*this);
}

void TNetConnection::open()
{
    m_lastError.clear();
    if (ServerName.trimmed().isEmpty())
        throw core::Error(QStringLiteral("O objeto do servidor de aplicação não foi informado na conexão."));
    if (Host.trimmed().isEmpty() || Port <= 0 || Port > 65535)
        throw core::Error(
            QStringLiteral("O endereço do servidor de aplicação (%1) não é válido.").arg(address()));
    m_timeoutMs = configuredTimeout();
    auto client = std::make_unique<rpc::RpcClient>(Host.trimmed(), Port, m_timeoutMs);
    bool up = false;
    QString why;
    try {
        runResponsive([&] { up = client->ping(); });
    } catch (const core::Error& e) {
        why = e.text();
    }
    if (!up) {
        QString text =
            QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1.").arg(address());
        if (!why.isEmpty())
            text += QLatin1Char(' ') + why;
        throw core::Error(text);
    }
    m_client = std::move(client);
}

void TNetConnection::close()
{
    if (!m_client)
        return;
    m_client.reset();
    if (AfterDisconnect)
        AfterDisconnect(*this);
}

rpc::Result TNetConnection::call(const QString& method, const std::vector<core::Value>& params)
{
    try {
        return callOnce(method, params);
    } catch (const rpc::RpcError& e) {
        // An expired token: the host logs in again and the call is made once more.
        if (!e.isUnauthorized() || !Session::instance().hasReloginHandler() || !Session::instance().relogin())
            throw;
    }
    return callOnce(method, params);
}

rpc::Result TNetConnection::callOnce(const QString& method, const std::vector<core::Value>& params)
{
    if (!m_client) {
        if (!m_wanted)
            throw core::Error(
                QStringLiteral("A conexão com o servidor de aplicação (%1) está fechada.").arg(ServerName));
        // The connect failed earlier (ThrowException off): try once more and say why it fails.
        try {
            open();
        } catch (const core::Error& e) {
            m_lastError = e.text();
            throw core::Error(e.text());
        }
        if (AfterConnect)
            AfterConnect(*this);
    }
    m_client->setToken(Session::instance().token());
    rpc::Result result;
    try {
        runResponsive([&] { result = m_client->call(ServerName, method, params); });
    } catch (const rpc::RpcError& e) {
        if (!e.isTransport())
            throw;
        // The client's text already names the address; add which call it was.
        throw rpc::RpcError(QStringLiteral("%1 (chamada %2.%3)").arg(e.text(), ServerName, method), 0,
                            e.code());
    }
    return result;
}

} // namespace qrv::fw
