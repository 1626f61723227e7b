/*
 * Connects to a named server object and sends it calls, singly or in batches, through a client
 * that exists only while the connection is open. A call passes through ensureOpen(), runs on the
 * worker by way of runResponsive() and, if the token was refused, is repeated once after a new
 * login. Calls that write advance a counter shared by all connections, which lets batches fetched
 * ahead be recognised as outdated. Since background work uses the client through a plain pointer,
 * the worker must be idle before the client is destroyed.
 */
#include "framework/connection/net_connection.h"

#include "framework/connection/pending_batch.h"
#include "framework/connection/responsive_call.h"
#include "framework/connection/session.h"
#include "framework/services/settings.h"

#include "core/errors.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"
#include "rpc/write_methods.h"

#include <algorithm>
#include <atomic>

namespace qrv::fw {

namespace {

constexpr int kDefaultTimeoutMs = 30000;

// Only a change of this value matters, not its size: a single writing call raises it by two, once
// before and once after.
std::atomic<quint64> g_writeGeneration{0};

// A missing, non-numeric, zero or negative setting gives the default: "1500" yields 1500, while
// "abc" and "-5" yield 30000.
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

std::vector<rpc::CallOutcome> RemoteServer::callBatch(const std::vector<rpc::Call>& calls)
{
    return m_connection.callBatch(calls);
}

TNetConnection::TNetConnection(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
}

// Unlike close(), destruction does not run AfterDisconnect.
TNetConnection::~TNetConnection()
{
    waitForBackground(); // a batch sent ahead uses the client
}

quint64 TNetConnection::writeGeneration()
{
    return g_writeGeneration.load(std::memory_order_acquire);
}

// Adds one at most, however many of the calls write; a batch of reads leaves the counter alone.
void TNetConnection::noteWrites(const std::vector<rpc::Call>& calls) const
{
    for (const rpc::Call& c : calls)
        if (rpc::WriteMethods::isWrite(ServerName, c.method)) {
            g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
}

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
    // Nothing is opened or closed here, but the wish is still recorded: switching off after a
    // silently failed connect stops later calls from trying again.
    if (on == connected()) {
        m_wanted = on;
        return;
    }
    if (!on) {
        m_wanted = false;
        close();
        return;
    }
    // Set before the attempt, so that after a failure ensureOpen() knows it may try again.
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

// The client becomes m_client only after its ping is answered, so a failed attempt leaves the
// connection closed. A ping that returns false gives the plain message; one that throws has its
// text appended.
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
    // A batch from prefetchBatch() may still be running with the raw client pointer; resetting
    // first would leave it dangling.
    waitForBackground();
    m_client.reset();
    if (AfterDisconnect)
        AfterDisconnect(*this);
}

// The second attempt stands outside the try, so another refusal goes to the caller instead of
// starting a loop. callOnce() reads the token afresh each time and so picks up the new one.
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

std::vector<rpc::CallOutcome> TNetConnection::callBatch(const std::vector<rpc::Call>& calls)
{
    std::vector<rpc::CallOutcome> outcomes;
    try {
        outcomes = callBatchOnce(calls);
    } catch (const rpc::RpcError& e) {
        if (!e.isUnauthorized() || !Session::instance().hasReloginHandler() || !Session::instance().relogin())
            throw;
        return callBatchOnce(calls);
    }
    // An expired token can also arrive inside single outcomes, with no exception for the request.
    // Without a successful login those outcomes are returned as they are.
    const bool expired = std::any_of(outcomes.begin(), outcomes.end(), [](const rpc::CallOutcome& o) {
        return o.error && o.error->isUnauthorized();
    });
    if (expired && Session::instance().hasReloginHandler() && Session::instance().relogin())
        return callBatchOnce(calls);
    return outcomes;
}

// BeforeConnect is not run again here: the retry uses Host and Port as they stand. AfterConnect
// does run, since the earlier attempt never reached it.
void TNetConnection::ensureOpen()
{
    if (m_client)
        return;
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

// An unavailable server keeps its text and is logged with the call's name; non-transport errors
// pass unchanged. Other transport errors gain the name: text X for method M on server S becomes "X
// (chamada S.M)".
void TNetConnection::rethrowNamed(const rpc::RpcError& e, const QString& method) const
{
    if (e.isUnavailable()) {
        // The user reads what to do; how it failed, and where, goes to the log.
        qWarning("qrv: sem resposta do servidor de aplicação na chamada %s.%s: %s",
                 qUtf8Printable(ServerName), qUtf8Printable(method), qUtf8Printable(e.detail()));
        throw e;
    }
    if (!e.isTransport())
        throw e;
    // The client's text already names the address; add which call it was.
    throw rpc::RpcError(QStringLiteral("%1 (chamada %2.%3)").arg(e.text(), ServerName, method), 0, e.code());
}

rpc::Result TNetConnection::callOnce(const QString& method, const std::vector<core::Value>& params)
{
    ensureOpen();
    const bool writes = rpc::WriteMethods::isWrite(ServerName, method);
    // Outdates batches fetched before this write. If the counter goes from 4 to 5 here, a batch
    // sent during the wait is stamped 5, and the step to 6 afterwards outdates that one too.
    if (writes)
        g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
    // The token is set on the worker: a batch sent ahead may still be using the client.
    const QString token = Session::instance().token();
    rpc::Result result;
    try {
        runResponsive([&] {
            m_client->setToken(token);
            result = m_client->call(ServerName, method, params);
        });
    } catch (const rpc::RpcError& e) {
        // A failed call counts as well: the server may have carried out the write even though its
        // answer never arrived.
        if (writes)
            g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
        rethrowNamed(e, method);
    }
    // Also after: a batch sent ahead from a timer during the wait read what was there before.
    if (writes)
        g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
    return result;
}

std::vector<rpc::CallOutcome> TNetConnection::callBatchOnce(const std::vector<rpc::Call>& calls)
{
    ensureOpen();
    noteWrites(calls);
    const QString token = Session::instance().token();
    std::vector<rpc::CallOutcome> outcomes;
    try {
        runResponsive([&] {
            m_client->setToken(token);
            outcomes = m_client->callBatch(ServerName, calls);
        });
    } catch (const rpc::RpcError& e) {
        noteWrites(calls);
        // The request failed before any of its calls: it reads as the first call's failure.
        rethrowNamed(e, calls.empty() ? QString() : calls.front().method);
    }
    noteWrites(calls);
    return outcomes;
}

std::shared_ptr<PendingBatch> TNetConnection::prefetchBatch(const std::vector<rpc::Call>& calls)
{
    // Fetching ahead does not open a connection; the caller gets null and makes its normal call
    // later.
    if (!m_client)
        return nullptr;
    for (const rpc::Call& c : calls)
        if (rpc::WriteMethods::isWrite(ServerName, c.method))
            return nullptr;
    auto pending = std::make_shared<PendingBatch>(writeGeneration());
    rpc::RpcClient* client = m_client.get(); // close() waits for the worker before it goes
    // Token, server name and calls are copied because the work can outlive this function. The
    // shared pointer keeps the batch alive even if the caller drops it.
    runInBackground([pending, client, token = Session::instance().token(), server = ServerName, calls] {
        // Every exception must end in fail(): the worker discards what background work throws, and
        // take() would wait forever for a batch never marked done.
        try {
            client->setToken(token);
            pending->finish(client->callBatch(server, calls));
        } catch (...) {
            pending->fail(std::current_exception());
        }
    });
    return pending;
}

} // namespace qrv::fw
