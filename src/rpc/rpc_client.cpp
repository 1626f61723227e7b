#include "rpc_client.h"

#include "call_retry.h"
#include "rpc_error.h"
#include "wire.h"
#include "wire_codes.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <chrono>
#include <thread>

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

    httplib::Client http;
    QString host;
    int port;
    QString token;
    qint64 nextId = 1;
};

RpcClient::RpcClient(const QString& host, int port, int timeoutMs)
    : d(std::make_unique<Impl>(host, port, timeoutMs))
{
}

RpcClient::~RpcClient() = default;

void RpcClient::setToken(const QString& token)
{
    d->token = token;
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
    d->token = info.token;
    return info;
}

Result RpcClient::call(const QString& object, const QString& method, const std::vector<core::Value>& params)
{
    const QByteArray methodUtf8 = method.toUtf8();
    const std::string body =
        wire::encodeRequest(d->nextId++, std::string_view(methodUtf8.constData(), methodUtf8.size()), params);
    httplib::Headers headers;
    if (!d->token.isEmpty() && object != QLatin1String("Auth"))
        headers.emplace("Authorization", "Bearer " + d->token.toStdString());
    if (CallRetry::isWrite(object, method))
        headers.emplace("Idempotency-Key", CallRetry::newKey());
    const std::string path = "/rpc/" + object.toStdString();
    auto res = d->http.Post(path.c_str(), headers, body, "application/json");
    const auto answered = [&res] {
        return !CallRetry::noAnswer(bool(res), res ? res->status : 0, res ? res->body : std::string_view());
    };
    if (!answered()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(CallRetry::kPauseMs));
        res = d->http.Post(path.c_str(), headers, body, "application/json"); // once more, same key
    }
    if (!res)
        throw transportError(res.error(), d->host, d->port);

    wire::Response response;
    try {
        response = wire::decodeResponse(res->body);
    } catch (const wire::WireError&) {
        throw RpcError(QStringLiteral("Resposta inválida do servidor de aplicação em %1 (HTTP %2).")
                           .arg(where(d->host, d->port))
                           .arg(res->status),
                       res->status);
    }
    if (response.isError)
        throw RpcError(response.errorMessage, res->status, response.errorCode);
    return std::move(response.result);
}

} // namespace qrv::rpc
