/*
 * Answers login calls and checks the tokens of other calls, turning database failures into
 * refusals the client can read. A login looks up the presented device, asks the throttle for
 * admission, checks the password, tells the throttle of the success and then grants a device
 * token, in that order. For other calls the dispatcher's authenticate hook leaves a Session in the
 * call context, either taken over from ctx.caller or looked up by token. Both paths first run
 * m_refuseIfStoreGone, so neither reads a store that is refused.
 */
#include "server/auth/auth_rpc.h"

#include "core/errors.h"
#include "rpc/dispatcher.h"
#include "rpc/json_out.h"
#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"
#include "server/db/connection_pool.h"
#include "server/db/db_failure.h"
#include "server/metrics/server_events.h"

#include <algorithm>
#include <ctime>

namespace qrv::server {
namespace {

// Rounds up to whole seconds, so a client that waits as told is not early: 1 ms gives (1 + 999) /
// 1000 = 1, and 1001 ms gives 2.
QString retryText(std::chrono::milliseconds wait)
{
    const auto seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
    return QStringLiteral(
               "Muitas tentativas de entrada sem sucesso para este operador ou a partir deste endereço. "
               "Tente novamente em %1 segundo(s).")
        .arg(seconds);
}

std::string grantJson(const LoginGrant& grant, const std::string& device)
{
    std::string json;
    rpc::StringOut os(json);
    rpc::JsonWriter w(os);
    w.StartObject();
    w.Key("token");
    rpc::writeText(w, grant.token);
    w.Key("operator");
    rpc::writeText(w, grant.session.operatorCode);
    w.Key("name");
    rpc::writeText(w, grant.session.operatorName);
    w.Key("companies");
    w.StartArray();
    // An operator without companies gets an empty array; the key is still there.
    for (const QString& company : grant.session.companies)
        rpc::writeText(w, company);
    w.EndArray();
    w.Key("device");
    w.String(device.data(), static_cast<rapidjson::SizeType>(device.size()));
    w.EndObject();
    return json;
}

} // namespace

// The throttle's second limit is four times the first: 5 free failures give 20.
AuthRpc::AuthRpc(ConnectionPool& pool, Options options, std::function<void()> refuseIfStoreGone)
    : m_pool(pool), m_refuseIfStoreGone(std::move(refuseIfStoreGone)), m_events(options.events),
      m_auth(options.tokenLifetime, options.cacheFor),
      m_throttle(options.freeFailures, options.freeFailures * 4), m_logins(options.threads, 256)
{
}

// Both callbacks capture this, so the AuthRpc must outlive the dispatcher's use of them.
void AuthRpc::registerIn(rpc::Dispatcher& d)
{
    using P = rpc::Dispatcher::Param;
    // Login(operator, password[, device]): the device token an earlier login gave this client.
    d.add(
        QString::fromLatin1(kObjectName), QStringLiteral("Login"), {P::Text, P::Text, P::Text},
        [this](rpc::CallContext& ctx, const std::vector<core::Value>& p) {
            // A call with two parameters passes an empty device, which login treats as none
            // presented.
            return login(ctx, p[0].asText(), p[1].asText(), p.size() > 2 ? p[2].asText() : QString());
        },
        rpc::Dispatcher::Access::Public, 1);
    d.authenticate = [this](rpc::CallContext& ctx) { authenticate(ctx); };
}

rpc::Result AuthRpc::login(rpc::CallContext& ctx, const QString& operatorCode, const QString& password,
                           const QString& device)
{
    // Until it succeeds, the log line names the operator that was tried.
    ctx.operatorCode = operatorCode;
    const std::string code = operatorCode.toStdString();
    const std::string presented = device.toStdString();
    m_refuseIfStoreGone();
    LoginThrottle::Attempt attempt{code, std::string(ctx.peer), {}};
    LoginGrant grant;
    std::string granted;
    try {
        // The lookup comes before admit, because the throttle judges the attempt together with its
        // device. Without a presented token the query is skipped and attempt.device keeps its
        // initial value.
        if (!presented.empty())
            attempt.device = m_devices.known(m_pool.local(), code, presented);
        // A braked attempt costs no hashing.
        if (const auto wait = m_throttle.admit(attempt); wait.count() > 0) {
            if (m_events)
                m_events->loginThrottled();
            throw core::Error(retryText(wait));
        }
        // Throws on a wrong password, so succeeded and grant are reached only with proven
        // credentials.
        grant = m_auth.login(m_pool.local(), operatorCode, password);
        m_throttle.succeeded(attempt);
        granted = m_devices.grant(m_pool.local(), code, presented, attempt.device);
    } catch (const rpc::RpcError& e) {
        // The attempt was counted as failed when it was let through.
        if (e.code() == rpc::wire::kUnauthorized && m_events)
            m_events->loginFailed();
        throw;
    } catch (const DbError& e) {
        // May replace the database error with a refusal of its own; otherwise the original error
        // goes on unchanged.
        DbFailure::refuseIfKnown(e);
        throw;
    }
    ctx.operatorCode = grant.session.operatorCode;
    rpc::Result r;
    r.data = core::Value::packet(grantJson(grant, granted));
    return r;
}

void AuthRpc::authenticate(rpc::CallContext& ctx)
{
    m_refuseIfStoreGone();
    try {
        // The session the HTTP layer checked is taken over as it is; one that expired while its
        // body arrived is looked up again, for the usual refusal.
        const auto* checked = std::any_cast<Session>(&ctx.caller);
        // The pointer form of any_cast gives null when caller is empty or holds another type, and
        // the token is then validated here. A session expiring in this very second counts as
        // expired, as it does in AuthService::validate.
        if (checked && checked->expiresAt > static_cast<qint64>(std::time(nullptr)))
            ctx.session = std::move(ctx.caller);
        else
            ctx.session = m_auth.validate(m_pool.local(), ctx.token);
    } catch (const DbError& e) {
        DbFailure::refuseIfKnown(e);
        // A 503 rather than a 401: the token was not judged, so the client has no reason to drop
        // it.
        throw rpc::RpcError(QStringLiteral("O banco de dados está indisponível no momento."), 503,
                            rpc::wire::kInternalError);
    }
    // The reference form throws on a wrong type; both branches above have stored a Session.
    ctx.operatorCode = std::any_cast<const Session&>(ctx.session).operatorCode;
}

// A refused token still throws RpcError from here; only a database failure becomes the empty
// result.
std::any AuthRpc::checkToken(std::string_view token)
{
    try {
        return m_auth.validate(m_pool.local(), token);
    } catch (const DbError&) {
        return {}; // the dispatcher checks again and answers the failure in the usual form
    }
}

} // namespace qrv::server
