/*
 * Sends JSON-RPC calls over one kept HTTP connection and turns the answers into results or
 * RpcError. A call's JSON is written into one reused buffer, post copies it behind the request
 * line and headers in a second one, and that block is sent, and sent once more if no answer came.
 * The answer's body is a view into the channel's buffer, so it has to be decoded before the
 * buffers are released or another exchange starts. Login is an ordinary call to the object Auth;
 * the token it returns becomes the authorization header of later calls to other objects.
 */
#include "rpc_client.h"

#include "call_retry.h"
#include "rpc_error.h"
#include "wire.h"
#include "wire_codes.h"

#include "http_channel.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qrv::rpc {
namespace {

QString where(const QString& host, int port)
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

// The status is 0 throughout, since no HTTP answer was read. Only the Protocol text shows
// e.detail; that case leaves the switch for the shared return at the end, where a kind without a
// case of its own would land too.
RpcError transportError(const HttpChannel::Error& e, const QString& host, int port)
{
    const QString at = where(host, port);
    switch (e.kind) {
    case HttpChannel::Failure::Connect:
        return RpcError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1.").arg(at),
                        0);
    case HttpChannel::Failure::Read:
        return RpcError(
            QStringLiteral("O servidor de aplicação em %1 não respondeu a tempo ou fechou a conexão.")
                .arg(at),
            0);
    case HttpChannel::Failure::Write:
        return RpcError(
            QStringLiteral("Não foi possível enviar a chamada ao servidor de aplicação em %1.").arg(at), 0);
    case HttpChannel::Failure::Tls:
        return RpcError(QStringLiteral("Falha na conexão segura com o servidor de aplicação em %1.").arg(at),
                        0);
    case HttpChannel::Failure::Protocol:
        break;
    }
    return RpcError(QStringLiteral("Falha na comunicação com o servidor de aplicação em %1 (%2).")
                        .arg(at, QString::fromStdString(e.detail)),
                    0);
}

// What the user reads when no server answered a call: nothing in it but what they can act on.
const QString kUnavailableWrite =
    QStringLiteral("O servidor de aplicação está indisponível no momento. A alteração foi mantida e pode "
                   "ser confirmada novamente.");
const QString kUnavailableRead =
    QStringLiteral("O servidor de aplicação está indisponível no momento. Se havia uma alteração, ela foi "
                   "mantida e pode ser confirmada novamente.");
const QString kUnavailableLogin =
    QStringLiteral("O servidor de aplicação está indisponível no momento. Tente novamente em instantes.");

// Auth is tested first, so a login gets its own text whatever isWrite says of it; the other two
// texts tell the user what became of a change.
const QString& unavailableText(const QString& object, const QString& method)
{
    if (object == QLatin1String("Auth"))
        return kUnavailableLogin;
    return CallRetry::isWrite(object, method) ? kUnavailableWrite : kUnavailableRead;
}

// A missing key and a value that is not a string both give an empty text, so the caller can't tell
// them apart. v must be a JSON object, as FindMember requires; login checks that before it calls
// here. The length is passed along so that a NUL inside the string doesn't cut it short.
QString jsonText(const rapidjson::Value& v, const char* key)
{
    const auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString())
        return {};
    return QString::fromUtf8(it->value.GetString(), static_cast<qsizetype>(it->value.GetStringLength()));
}

// The server's address: a host written "https://name" asks for TLS (the server's certificate is
// then verified against the system's CA store, or SSL_CERT_FILE, and the name must match); a plain
// host, or "http://name", speaks plain HTTP (loopback and tunnels).
struct Address {
    std::string host;       // as the resolver takes it
    std::string hostHeader; // "Host: name:port\r\n"
    bool tls = false;
};

Address addressOf(const QString& h, int port)
{
    Address a;
    QString host = h.trimmed();
    if (host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        a.tls = true;
        host = host.mid(8);
    } else if (host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        host = host.mid(7);
    }
    // The resolver takes an IPv6 address without brackets, while the Host header needs them to set
    // the address apart from the port, so they are removed here and put back for the header only.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    a.host = host.toStdString();
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host; // an IPv6 address
    a.hostHeader = QStringLiteral("Host: %1:%2\r\n").arg(shown).arg(port).toStdString();
    return a;
}

// Answers longer than this have their packet taken out of the channel's buffer, not copied.
constexpr std::size_t kTakeBodyFrom = 1 << 20;

// A CR or LF inside a name or value would end the header line early and let the rest pass for
// another header, or for the end of the headers.
bool isHeaderText(std::string_view s)
{
    return s.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace

struct RpcClient::Impl {
    // Connecting is capped at 10 seconds even when the call may take longer: 30000 gives 10000 to
    // connect and 30000 to read and write, while 5000 gives 5000 for both.
    Impl(const QString& h, int p, int timeoutMs)
        : address(addressOf(h, p)),
          channel(address.host, p, address.tls,
                  std::min(std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(10000)),
                  std::chrono::milliseconds(timeoutMs)),
          host(h), port(p)
    {
    }

    // "POST /rpc/<object> HTTP/1.1\r\n", kept from the last call: a connection talks to one object.
    const std::string& requestLineOf(const QString& object)
    {
        // The name is checked and the line built only when the object differs from the last one;
        // repeated calls to the same object reuse the line.
        if (object != lastObject) {
            // A name goes into the path as it is: only the characters a server object's name has.
            const bool plain = !object.isEmpty() && std::all_of(object.begin(), object.end(), [](QChar c) {
                // isLetterOrNumber also accepts letters beyond ASCII, hence the limit of 128. A
                // space, a slash or a line break is refused, as it would change the path or break
                // the request line.
                return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'_' || c == u'-';
            });
            if (!plain)
                throw RpcError(
                    QStringLiteral("Nome de objeto do servidor de aplicação inválido: \"%1\".").arg(object),
                    0);
            // Set only after the check, so a refused name doesn't become the remembered one and
            // requestLine keeps matching lastObject.
            lastObject = object;
            requestLine = "POST /rpc/" + object.toStdString() + " HTTP/1.1\r\n";
        }
        return requestLine;
    }

    // One POST of `body` in one write: the request line and the fixed headers kept from call to
    // call, the token's, the call's own, the length. The answer's status and body.
    // `unavailable`: the user's text should no server answer.
    HttpChannel::Answer post(const QString& object, const std::string& body, const CallHeaders& extra,
                             const QString& unavailable)
    {
        // body must not be this same string, since it is emptied before body is appended to it.
        request.clear();
        request += requestLineOf(object);
        request += address.hostHeader;
        request += "Content-Type: application/json\r\n";
        // A login goes out without the token of an earlier session.
        if (!authorization.empty() && object != QLatin1String("Auth"))
            request += authorization;
        for (const auto& [name, value] : extra) {
            // Checked before anything is sent, so a bad header fails the call with the connection
            // untouched.
            if (!isHeaderText(name) || !isHeaderText(value))
                throw RpcError(QStringLiteral("Cabeçalho de chamada inválido."), 0);
            request.append(name).append(": ").append(value).append("\r\n");
        }
        request += "Content-Length: ";
        // The length is in bytes of UTF-8, not characters: an "é" in the body counts as two.
        request += std::to_string(body.size());
        request += "\r\n\r\n";
        request += body;
        return exchangeRetryingOnce(request, unavailable);
    }

    // A call that got no answer of the server (refused, reset, timed out, or a balancer's own
    // 502/503/504) goes once more, unchanged (a write keeps its Idempotency-Key), after a pause in
    // which the balancer sees a dead instance gone.
    // The second time without an answer, the call fails as "unavailable" (the why goes to detail).
    HttpChannel::Answer exchangeRetryingOnce(std::string_view whole, const QString& unavailable)
    {
        try {
            const HttpChannel::Answer first = channel.exchange(whole);
            if (!CallRetry::noAnswer(true, first.status, first.body))
                return first;
        } catch (const HttpChannel::Error& e) {
            // A Tls or Protocol failure is reported at once; only failures that count as no answer
            // go on to the second try.
            if (!isNoAnswer(e))
                throw transportError(e, host, port);
        }
        // The pause blocks the calling thread, on top of the time the two tries take.
        std::this_thread::sleep_for(std::chrono::milliseconds(CallRetry::kPauseMs));
        HttpChannel::Answer second;
        try {
            // whole still views the request that post built, so the same bytes go out again. If
            // the first try failed with an Error, the channel closed its connection and this
            // exchange opens a new one.
            second = channel.exchange(whole);
        } catch (const HttpChannel::Error& e) {
            if (!isNoAnswer(e))
                throw transportError(e, host, port);
            throw RpcError::unavailable(unavailable, transportError(e, host, port).text());
        }
        if (CallRetry::noAnswer(true, second.status, second.body))
            throw RpcError::unavailable(unavailable,
                                        QStringLiteral("%1 respondeu HTTP %2 sem uma resposta JSON-RPC")
                                            .arg(where(host, port))
                                            .arg(second.status));
        return second;
    }

    // After a Read failure, and possibly a Write one, the server may already have received the
    // call and carried it out, so the second try can be a repeat and not just a late first.
    static bool isNoAnswer(const HttpChannel::Error& e)
    {
        return e.kind == HttpChannel::Failure::Connect || e.kind == HttpChannel::Failure::Read ||
               e.kind == HttpChannel::Failure::Write;
    }

    // A single try, with no pause and no repeat, so that ping reports the state of the server as
    // it is now.
    HttpChannel::Answer exchange(std::string_view whole)
    {
        try {
            return channel.exchange(whole);
        } catch (const HttpChannel::Error& e) {
            throw transportError(e, host, port);
        }
    }

    // After the answer was read: a large answer's buffers, and a large request's, are given back.
    void releaseLargeBuffers()
    {
        channel.releaseLargeBuffers();
        constexpr std::size_t kKeep = 1 << 20;
        // Swapping with an empty string frees the memory, which clear() would keep. With a limit
        // of 1 MiB, a 3 MiB request is given back and a 200 KB one stays for the next call.
        for (std::string* s : {&body, &request})
            if (s->capacity() > kKeep)
                std::string().swap(*s);
    }

    RpcError unreadable(int status) const
    {
        return RpcError(QStringLiteral("Resposta inválida do servidor de aplicação em %1 (HTTP %2).")
                            .arg(where(host, port))
                            .arg(status),
                        status);
    }

    // Must stay declared before channel: members are initialized in this order, and the channel is
    // built from address.host and address.tls.
    Address address;
    HttpChannel channel;
    QString host;
    int port;
    QString token;
    // Empty when there is no token or the token has a line break in it; post then sends no such
    // header.
    std::string authorization; // "Authorization: Bearer <token>\r\n"
    QString lastObject;
    std::string requestLine;
    std::string body, request; // reused from call to call
    // Grows by one for a call and by the number of calls for a batch, also when the request then
    // fails, so an id isn't used twice by one client.
    qint64 nextId = 1;
};

RpcClient::RpcClient(const QString& host, int port, int timeoutMs)
    : d(std::make_unique<Impl>(host, port, timeoutMs))
{
}

RpcClient::~RpcClient() = default;

// Builds the header once here, so that calls only append it. token() returns what was given even
// if no header could be made of it.
void RpcClient::setToken(const QString& token)
{
    if (token == d->token)
        return;
    d->token = token;
    const std::string text = token.toStdString();
    d->authorization =
        token.isEmpty() || !isHeaderText(text) ? std::string() : "Authorization: Bearer " + text + "\r\n";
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

// Only status 200 counts as true; another status, or a transport failure, gives false and no
// exception. The request carries no token and is built apart from the buffers that calls use.
bool RpcClient::ping()
{
    const std::string request = "GET /health HTTP/1.1\r\n" + d->address.hostHeader + "\r\n";
    try {
        return d->exchange(request).status == 200;
    } catch (const RpcError&) {
        return false;
    }
}

// Runs through call, so a server that can't be reached throws from there; an answer with ok false
// becomes a 401 here, whatever the HTTP status was. The client's token changes only at the end, so
// a failed login leaves the former one in place.
LoginInfo RpcClient::login(const QString& operatorCode, const QString& password, const QString& device)
{
    std::vector<core::Value> params{core::Value::text(operatorCode), core::Value::text(password)};
    if (!device.isEmpty())
        params.push_back(core::Value::text(device));
    const Result r = call(QStringLiteral("Auth"), QStringLiteral("Login"), params);
    if (!r.ok)
        throw RpcError(r.error, 401, wire::kUnauthorized);
    // Login has to return a packet: ok with null data is refused as well. The status given is 200
    // because the HTTP exchange itself went through.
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
    info.device = jsonText(doc, "device");
    const auto companies = doc.FindMember("companies");
    if (companies != doc.MemberEnd() && companies->value.IsArray()) {
        // Entries that are not strings are skipped, and a missing list leaves companies empty;
        // neither makes the login fail.
        for (const auto& c : companies->value.GetArray())
            if (c.IsString())
                info.companies << QString::fromUtf8(c.GetString(),
                                                    static_cast<qsizetype>(c.GetStringLength()));
    }
    // The token is the one field a login can't do without; the others may come back empty.
    if (info.token.isEmpty())
        throw RpcError(QStringLiteral("Resposta de login inválida do servidor de aplicação."), 200);
    setToken(info.token);
    return info;
}

Result RpcClient::call(const QString& object, const QString& method, const std::vector<core::Value>& params,
                       const CallHeaders& headers)
{
    const QByteArray methodUtf8 = method.toUtf8();
    // The key is made once per call and not per try, so the second try in exchangeRetryingOnce
    // carries the same one.
    CallHeaders withKey = headers;
    if (CallRetry::isWrite(object, method))
        withKey.emplace_back("Idempotency-Key", CallRetry::newKey());
    d->body.clear();
    wire::appendRequest(d->body, d->nextId++, std::string_view(methodUtf8.constData(), methodUtf8.size()),
                        params);
    const HttpChannel::Answer res = d->post(object, d->body, withKey, unavailableText(object, method));
    wire::Response response;
    try {
        if (res.body.size() > kTakeBodyFrom) {
            // A large packet leaves in the buffer it was read into.
            std::size_t offset = 0;
            // Read before takeBody, which takes away the buffer that res.body points into. From
            // there on the packet is found by offset and size inside buffer.
            const std::size_t size = res.body.size();
            std::string buffer = d->channel.takeBody(res.body, offset);
            response = wire::decodeResponse(std::move(buffer), offset, size, wire::kReadThroughUpTo);
        } else {
            response = wire::decodeResponse(res.body);
        }
    } catch (const wire::WireError&) {
        // Released on this path too, or an unreadable large answer would keep its memory;
        // res.status is a plain number and stays valid afterwards.
        d->releaseLargeBuffers();
        throw d->unreadable(res.status);
    }
    d->releaseLargeBuffers();
    if (response.isError)
        throw RpcError(response.errorMessage, res.status, response.errorCode);
    return std::move(response.result);
}

// The ids of a batch are consecutive, so an answer's place is its id less the first one: with
// firstId 7 and three calls the ids are 7, 8 and 9, and the answer with id 9 belongs to out[2].
std::vector<CallOutcome> RpcClient::callBatch(const QString& object, const std::vector<Call>& calls,
                                              const CallHeaders& headers)
{
    if (calls.empty())
        return {};
    const qint64 firstId = d->nextId;
    d->nextId += static_cast<qint64>(calls.size());
    std::string& body = d->body;
    body.assign(1, '[');
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i)
            body += ',';
        const QByteArray method = calls[i].method.toUtf8();
        wire::appendRequest(body, firstId + static_cast<qint64>(i),
                            std::string_view(method.constData(), method.size()), calls[i].params);
    }
    body += ']';
    // One text serves the whole batch, chosen by the first call's method; front() is valid because
    // an empty batch has returned already.
    const HttpChannel::Answer res =
        d->post(object, body, headers, unavailableText(object, calls.front().method));

    std::vector<wire::Response> answers;
    try {
        answers = wire::decodeBatchResponse(res.body);
    } catch (const wire::WireError&) {
        d->releaseLargeBuffers();
        throw d->unreadable(res.status);
    }
    d->releaseLargeBuffers();
    // One error object for the whole batch: the request itself was refused.
    if (answers.size() == 1 && answers.front().isError &&
        (answers.front().id.empty() || answers.front().id == "null"))
        throw RpcError(answers.front().errorMessage, res.status, answers.front().errorCode);

    // Responses may come in any order: each is matched to its call by id.
    std::vector<CallOutcome> out(calls.size());
    // Marks the calls that have their answer, to find both a second answer to the same call and a
    // call left without one.
    std::vector<bool> answered(calls.size(), false);
    for (wire::Response& a : answers) {
        bool ok = false;
        const qint64 id = QByteArray::fromStdString(a.id).toLongLong(&ok);
        // An id that isn't a number, lies outside this batch or was seen before makes the whole
        // answer unreadable, since the other matches could no longer be relied on.
        const qint64 at = id - firstId;
        if (!ok || at < 0 || at >= static_cast<qint64>(calls.size()) ||
            answered[static_cast<std::size_t>(at)])
            throw d->unreadable(res.status);
        answered[static_cast<std::size_t>(at)] = true;
        // Each failed call gets a status derived from its own error code, as the HTTP status
        // belongs to the batch as a whole.
        CallOutcome& o = out[static_cast<std::size_t>(at)];
        if (a.isError)
            o.error = RpcError(a.errorMessage, wire::httpStatusOf(a.errorCode), a.errorCode);
        else
            o.result = std::move(a.result);
    }
    // A single missing answer fails the batch, and the outcomes already matched are dropped, so a
    // caller that gets a vector has one real answer per call.
    if (std::find(answered.begin(), answered.end(), false) != answered.end())
        throw d->unreadable(res.status);
    return out;
}

} // namespace qrv::rpc
