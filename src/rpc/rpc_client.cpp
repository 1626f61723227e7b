#include "rpc_client.h"

#include "rpc_error.h"
#include "wire.h"
#include "wire_codes.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <algorithm>

namespace qrv::rpc {
namespace {

QString where(const QString& host, int port)
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

RpcError transportError(httplib::Error e, const QString& host, int port)
{
    const QString at = where(host, port);
    switch (e) {
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::BindIPAddress:
        return RpcError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1.").arg(at), 0);
    case httplib::Error::Read:
        return RpcError(
            QStringLiteral("O servidor de aplicação em %1 não respondeu a tempo ou fechou a conexão.").arg(at), 0);
    case httplib::Error::Write:
        return RpcError(QStringLiteral("Não foi possível enviar a chamada ao servidor de aplicação em %1.").arg(at),
                        0);
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
        return RpcError(
            QStringLiteral("Falha na conexão segura com o servidor de aplicação em %1.").arg(at), 0);
    default:
        return RpcError(QStringLiteral("Falha na comunicação com o servidor de aplicação em %1 (%2).")
                            .arg(at, QString::fromStdString(httplib::to_string(e))),
                        0);
    }
}

QString jsonText(const rapidjson::Value& v, const char* key)
{
    const auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString())
        return {};
    return QString::fromUtf8(it->value.GetString(), static_cast<qsizetype>(it->value.GetStringLength()));
}

// The server's address as cpp-httplib takes it. A host written "https://name" asks for TLS: the
// server's certificate is then verified against the system's CA store (or SSL_CERT_FILE), and the
// name must match; a plain host, or "http://name", speaks plain HTTP (loopback and tunnels).
std::string schemeHostPort(const QString& h, int port)
{
    QString host = h.trimmed();
    bool tls = false;
    if (host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        tls = true;
        host = host.mid(8);
    } else if (host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        host = host.mid(7);
    }
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']'; // an IPv6 address
    return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port)
        .toStdString();
}

} // namespace

struct RpcClient::Impl {
    Impl(const QString& h, int p, int timeoutMs) : http(schemeHostPort(h, p)), host(h), port(p)
    {
        http.enable_server_certificate_verification(true);
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
        http.set_decompress(false); // our server never compresses; spare the codec on every answer
        const auto timeout = std::chrono::milliseconds(timeoutMs);
        http.set_connection_timeout(std::min(timeout, std::chrono::milliseconds(10000)));
        http.set_read_timeout(timeout);
        http.set_write_timeout(timeout);
    }

    // "/rpc/<object>", kept from the last call: a connection talks to one object.
    const std::string& pathOf(const QString& object)
    {
        if (object != lastObject) {
            lastObject = object;
            lastPath = "/rpc/" + object.toStdString();
        }
        return lastPath;
    }

    // The headers of a call: the token's (kept from setToken), then the call's own.
    const httplib::Headers& headersFor(const QString& object, const CallHeaders& extra)
    {
        const bool withToken = !authorization.empty() && object != QLatin1String("Auth");
        if (extra.empty())
            return withToken ? tokenHeaders : noHeaders;
        scratch = withToken ? tokenHeaders : noHeaders;
        for (const auto& [name, value] : extra)
            scratch.emplace(name, value);
        return scratch;
    }

    // One POST; the answer's status and body.
    httplib::Result post(const QString& object, const std::string& body, const CallHeaders& extra)
    {
        auto res = http.Post(pathOf(object).c_str(), headersFor(object, extra), body, "application/json");
        if (!res)
            throw transportError(res.error(), host, port);
        return res;
    }

    RpcError unreadable(int status) const
    {
        return RpcError(QStringLiteral("Resposta inválida do servidor de aplicação em %1 (HTTP %2).")
                            .arg(where(host, port))
                            .arg(status),
                        status);
    }

    httplib::Client http;
    QString host;
    int port;
    QString token;
    std::string authorization; // "Bearer <token>"
    httplib::Headers tokenHeaders, noHeaders, scratch;
    QString lastObject;
    std::string lastPath;
    qint64 nextId = 1;
};

RpcClient::RpcClient(const QString& host, int port, int timeoutMs)
    : d(std::make_unique<Impl>(host, port, timeoutMs))
{
}

RpcClient::~RpcClient() = default;

void RpcClient::setToken(const QString& token)
{
    if (token == d->token)
        return;
    d->token = token;
    d->authorization = token.isEmpty() ? std::string() : "Bearer " + token.toStdString();
    d->tokenHeaders.clear();
    if (!d->authorization.empty())
        d->tokenHeaders.emplace("Authorization", d->authorization);
}

QString RpcClient::token() const
{
    return d->token;
}

QString RpcClient::host() const
{
    return d->host;
}

int RpcClient::port() const
{
    return d->port;
}

bool RpcClient::ping()
{
    auto res = d->http.Get("/health");
    return res && res->status == 200;
}

LoginInfo RpcClient::login(const QString& operatorCode, const QString& password)
{
    const Result r = call(QStringLiteral("Auth"), QStringLiteral("Login"),
                          {core::Value::text(operatorCode), core::Value::text(password)});
    if (!r.ok)
        throw RpcError(r.error, 401, wire::kUnauthorized);
    if (r.data.type() != core::Value::Type::Packet)
        throw RpcError(QStringLiteral("Resposta de login inválida do servidor de aplicação."), 200);
    rapidjson::Document doc;
    const std::string& json = r.data.packetJson();
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject())
        throw RpcError(QStringLiteral("Resposta de login inválida do servidor de aplicação."), 200);
    LoginInfo info;
    info.token = jsonText(doc, "token");
    info.operatorCode = jsonText(doc, "operator");
    info.operatorName = jsonText(doc, "name");
    const auto companies = doc.FindMember("companies");
    if (companies != doc.MemberEnd() && companies->value.IsArray()) {
        for (const auto& c : companies->value.GetArray())
            if (c.IsString())
                info.companies << QString::fromUtf8(c.GetString(), static_cast<qsizetype>(c.GetStringLength()));
    }
    if (info.token.isEmpty())
        throw RpcError(QStringLiteral("Resposta de login inválida do servidor de aplicação."), 200);
    setToken(info.token);
    return info;
}

Result RpcClient::call(const QString& object, const QString& method, const std::vector<core::Value>& params,
                       const CallHeaders& headers)
{
    const QByteArray methodUtf8 = method.toUtf8();
    const std::string body =
        wire::encodeRequest(d->nextId++, std::string_view(methodUtf8.constData(), methodUtf8.size()), params);
    const auto res = d->post(object, body, headers);
    wire::Response response;
    try {
        response = wire::decodeResponse(res->body);
    } catch (const wire::WireError&) {
        throw d->unreadable(res->status);
    }
    if (response.isError)
        throw RpcError(response.errorMessage, res->status, response.errorCode);
    return std::move(response.result);
}

std::vector<CallOutcome> RpcClient::callBatch(const QString& object, const std::vector<Call>& calls,
                                              const CallHeaders& headers)
{
    if (calls.empty())
        return {};
    const qint64 firstId = d->nextId;
    d->nextId += static_cast<qint64>(calls.size());
    std::string body = "[";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i)
            body += ',';
        const QByteArray method = calls[i].method.toUtf8();
        wire::appendRequest(body, firstId + static_cast<qint64>(i),
                            std::string_view(method.constData(), method.size()), calls[i].params);
    }
    body += ']';
    const auto res = d->post(object, body, headers);

    std::vector<wire::Response> answers;
    try {
        answers = wire::decodeBatchResponse(res->body);
    } catch (const wire::WireError&) {
        throw d->unreadable(res->status);
    }
    // One error object for the whole batch: the request itself was refused.
    if (answers.size() == 1 && answers.front().isError &&
        (answers.front().id.empty() || answers.front().id == "null"))
        throw RpcError(answers.front().errorMessage, res->status, answers.front().errorCode);

    // Responses may come in any order: each is matched to its call by id.
    std::vector<CallOutcome> out(calls.size());
    std::vector<bool> answered(calls.size(), false);
    for (wire::Response& a : answers) {
        bool ok = false;
        const qint64 id = QByteArray::fromStdString(a.id).toLongLong(&ok);
        const qint64 at = id - firstId;
        if (!ok || at < 0 || at >= static_cast<qint64>(calls.size()) || answered[static_cast<std::size_t>(at)])
            throw d->unreadable(res->status);
        answered[static_cast<std::size_t>(at)] = true;
        CallOutcome& o = out[static_cast<std::size_t>(at)];
        if (a.isError)
            o.error = RpcError(a.errorMessage, wire::httpStatusOf(a.errorCode), a.errorCode);
        else
            o.result = std::move(a.result);
    }
    if (std::find(answered.begin(), answered.end(), false) != answered.end())
        throw d->unreadable(res->status);
    return out;
}

} // namespace qrv::rpc
