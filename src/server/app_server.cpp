#include "app_server.h"

#include "auth_service.h"
#include "body_budget.h"
#include "connection_deadlines.h"
#include "connection_gate.h"
#include "connection_pool.h"
#include "core/errors.h"
#include "db_failure.h"
#include "db_file_guard.h"
#include "historico.h"
#include "http_reply.h"
#include "idempotency_store.h"
#include "listen_address.h"
#include "log_line.h"
#include "log_sink.h"
#include "login_pool.h"
#include "login_throttle.h"
#include "rdm_avaliacao.h"
#include "request_headers.h"
#include "request_line.h"
#include "rpc/dispatcher.h"
#include "rpc/json_out.h"
#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"
#include "schema.h"

#include <QFile>
#include <microhttpd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace qrv::server {
namespace {

constexpr std::size_t kMaxBody = 64u * 1024 * 1024;
// A login's body holds an operator code and a password.
constexpr std::size_t kMaxLoginBody = 4096;
// Descriptors kept apart from connections: database, log, record, pipes.
constexpr rlim_t kReservedFds = 256;

// What one HTTP request gathers from its request line to its answer.
struct RequestState {
    // Refused: decided from the headers; the body is dropped as it arrives and the refusal goes
    // out after it (closing at once would cost the client a broken pipe mid-write).
    // Answered: the answer is queued; what else arrives is dropped.
    enum class Phase { Headers, Body, Refused, Running, Done, Answered } phase = Phase::Headers;
    bool badTarget = false;
    std::string peer;
    std::string object;
    std::string authorization;
    std::string idempotencyKey; // of a write, validated from its header
    std::string body;
    std::size_t budgeted = 0; // bytes taken from the body budget
    bool login = false;
    bool counted = false;         // in inFlight: it reached a handler
    rpc::Dispatcher::Reply reply; // a login's, made on the login pool
    unsigned refusalStatus = 0;
    int refusalCode = 0;
    QString refusal;
    std::string cause;
    double ms = 0;
    std::optional<Session> session; // found valid from the token in the headers
};

std::string readFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        throw core::Error(QStringLiteral("Não foi possível ler %1.").arg(QString::fromStdString(path)));
    return f.readAll().toStdString();
}

// As many descriptors as the system lets this process have, for the connections.
rlim_t raiseDescriptorLimit()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 1024;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
        ::getrlimit(RLIMIT_NOFILE, &r);
    }
    return r.rlim_cur;
}

// The operator code a login tried, for its log line, and the peer it came from.
struct LoginAttempt {
    std::string peer;
    QString operatorTried;
};
thread_local LoginAttempt* t_login = nullptr;

// The session the request being dispatched on this thread was found valid for, from its headers a
// moment before: its token is not looked up a second time for the same call.
thread_local const Session* t_checked = nullptr;

QString retryText(std::chrono::milliseconds wait)
{
    const auto seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
    return QStringLiteral(
               "Muitas tentativas de entrada sem sucesso para este operador ou a partir deste endereço. "
               "Tente novamente em %1 segundo(s).")
        .arg(seconds);
}

QString busyText()
{
    return QStringLiteral(
        "O servidor de aplicação está com requisições demais em andamento; tente de novo em "
        "instantes.");
}

} // namespace

// HTTP is libmicrohttpd's: a pool of threads, each polling its connections with epoll, answering with
// one gather write per response; keep-alive has no cap on requests and idle connections cost no
// thread. Connections come in through the gate (ConnectionGate); a request without a valid token is
// answered from its headers, before its body is read; logins run on a pool of their own.
struct AppServer::Impl {
    explicit Impl(ServeOptions o)
        : options(std::move(o)), pool(options.dbUrl), auth(options.tokenLifetime, options.authCache),
          rdm(pool, options.idempotencyRetention),
          log(options.logFile.empty() ? std::make_unique<LogSink>(options.log)
                                      : std::make_unique<LogSink>(options.logFile)),
          deadlines(options.requestDeadline), budget(options.maxBodyBytesInFlight),
          throttle(options.freeLoginFailures, options.freeLoginFailures * 4),
          logins(options.loginThreads, 256)
    {
    }
    ~Impl()
    {
        if (gate)
            gate->stop();
        if (daemon)
            MHD_stop_daemon(daemon);
    }

    ServeOptions options;
    ConnectionPool pool;
    AuthService auth;
    RdmAvaliacao rdm;
    rpc::Dispatcher dispatcher;
    std::unique_ptr<LogSink> log;
    std::unique_ptr<LogSink> record;
    std::unique_ptr<DbFileGuard> guard;
    ConnectionDeadlines deadlines;
    BodyBudget budget;
    LoginThrottle throttle;
    LoginPool logins;
    std::unique_ptr<ConnectionGate> gate;
    std::string tlsKey, tlsCert;
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    std::atomic<int> inFlight{0};
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopRequested = false;

    void registerAuth();
    void configureRecord();
    void checkDatabase() const;
    void startDaemon(bool tls, rlim_t connections);
    MHD_Result begin(MHD_Connection* c, const char* url, const char* method, RequestState& st);
    MHD_Result receive(MHD_Connection* c, const char* upload, std::size_t* uploadSize, RequestState& st);
    MHD_Result respond(MHD_Connection* c, RequestState& st);
    MHD_Result runLogin(MHD_Connection* c, RequestState& st);
    MHD_Result finish(MHD_Connection* c, RequestState& st, rpc::Dispatcher::Reply&& reply);
    rpc::Dispatcher::Reply dispatch(RequestState& st);
    void logRefusal(const RequestState& st);

    static void* onUri(void* cls, const char* uri, MHD_Connection* c);
    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char*, const char* upload, std::size_t* uploadSize, void** state);
    static void onCompleted(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode);
    static void onConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code);
};

void* AppServer::Impl::onUri(void*, const char* uri, MHD_Connection*)
{
    auto* st = new (std::nothrow) RequestState;
    if (st)
        st->badTarget = uri && RequestLine::targetHasNul(uri);
    return st;
}

MHD_Result AppServer::Impl::onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                      const char*, const char* upload, std::size_t* uploadSize, void** state)
{
    auto* d = static_cast<Impl*>(cls);
    auto* st = static_cast<RequestState*>(*state);
    if (!st)
        return MHD_NO;
    // No exception may reach libmicrohttpd's C frames.
    try {
        switch (st->phase) {
        case RequestState::Phase::Headers:
            st->phase = RequestState::Phase::Body;
            return d->begin(c, url, method, *st);
        case RequestState::Phase::Body:
            if (*uploadSize)
                return d->receive(c, upload, uploadSize, *st);
            d->deadlines.requestReceived(c);
            if (st->phase == RequestState::Phase::Refused)
                return onRequest(cls, c, url, method, nullptr, upload, uploadSize, state);
            return d->respond(c, *st);
        case RequestState::Phase::Refused:
            if (*uploadSize) {
                *uploadSize = 0;
                return MHD_YES;
            }
            st->phase = RequestState::Phase::Answered;
            d->logRefusal(*st);
            return static_cast<MHD_Result>(
                HttpReply::error(c, st->refusalStatus, st->refusalCode, st->refusal, false));
        case RequestState::Phase::Running:
            return MHD_YES; // resumed early: the login is not done yet
        case RequestState::Phase::Done:
            st->phase = RequestState::Phase::Answered;
            return d->finish(c, *st, std::move(st->reply));
        case RequestState::Phase::Answered:
            *uploadSize = 0;
            return MHD_YES;
        }
    } catch (const std::exception& e) {
        d->log->write(eventLogLine("fault", "detail", e.what()));
    } catch (...) {
        d->log->write(eventLogLine("fault", "detail", "unknown"));
    }
    try {
        return static_cast<MHD_Result>(HttpReply::error(
            c, 500, rpc::wire::kInternalError, QStringLiteral("Erro interno do servidor de aplicação.")));
    } catch (...) {
        return MHD_NO;
    }
}

MHD_Result AppServer::Impl::begin(MHD_Connection* c, const char* url, const char* method, RequestState& st)
{
    if (const auto* known = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        known && known->socket_context)
        st.peer = *static_cast<const std::string*>(known->socket_context);
    else if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        st.peer = ConnectionGate::peerText(info->client_addr);
    // Where the request's framing cannot be trusted, the connection is closed after the answer.
    const auto reject = [&](const QString& text) {
        st.phase = RequestState::Phase::Answered;
        return static_cast<MHD_Result>(HttpReply::error(c, 400, rpc::wire::kInvalidRequest, text));
    };
    const auto refuse = [&](unsigned status, int code, const QString& text) {
        st.phase = RequestState::Phase::Refused;
        st.refusalStatus = status;
        st.refusalCode = code;
        st.refusal = text;
        return MHD_YES;
    };
    const RequestHeaders headers = RequestHeaders::read(c);
    if (!headers.valid)
        return reject(headers.problem);
    if (st.badTarget)
        return reject(QStringLiteral("Requisição HTTP inválida: byte nulo no caminho."));

    const std::string_view path(url);
    const std::string_view verb(method);
    if (path == "/health" && verb == "GET")
        return MHD_YES;
    constexpr std::string_view prefix = "/rpc/";
    if (verb != "POST" || !path.starts_with(prefix) || path.size() == prefix.size() ||
        path.find('/', prefix.size()) != std::string_view::npos)
        return refuse(404, rpc::wire::kMethodNotFound, QStringLiteral("Recurso desconhecido."));
    st.object = std::string(path.substr(prefix.size()));
    st.login = st.object == "Auth";
    const QString object = QString::fromStdString(st.object);
    if (!dispatcher.hasObject(object))
        return refuse(404, rpc::wire::kMethodNotFound,
                      QStringLiteral("Objeto de servidor desconhecido: %1.").arg(object));

    const std::uint64_t declared = headers.length.value_or(0);
    if (declared > (st.login ? kMaxLoginBody : kMaxBody))
        return refuse(413, rpc::wire::kInvalidRequest, QStringLiteral("Requisição grande demais."));
    if (const char* key = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Idempotency-Key")) {
        st.idempotencyKey = IdempotencyStore::parseKey(key);
        if (st.idempotencyKey.empty())
            return refuse(400, rpc::wire::kInvalidRequest, QStringLiteral("Idempotency-Key inválida."));
    }
    if (!st.login) {
        // The token, from the headers: a request without a valid one never has its body read.
        const char* authorization =
            MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
        st.authorization = authorization ? authorization : "";
        constexpr std::string_view bearer = "Bearer ";
        const std::string_view token = std::string_view(st.authorization).starts_with(bearer)
                                           ? std::string_view(st.authorization).substr(bearer.size())
                                           : std::string_view();
        try {
            st.session = auth.validate(pool.local(), token);
        } catch (const rpc::RpcError& e) {
            return refuse(static_cast<unsigned>(e.httpStatus()), e.code(), e.text());
        } catch (const DbError&) {
            // The dispatcher checks again and answers the failure in the usual form.
        }
    }
    if (declared && !budget.take(declared))
        return refuse(503, rpc::wire::kInternalError, busyText());
    st.budgeted = declared;
    st.body.reserve(declared);
    return MHD_YES;
}

MHD_Result AppServer::Impl::receive(MHD_Connection*, const char* upload, std::size_t* uploadSize,
                                    RequestState& st)
{
    const std::size_t n = *uploadSize;
    *uploadSize = 0;
    const std::size_t limit = st.login ? kMaxLoginBody : kMaxBody;
    const auto refuse = [&](unsigned status, int code, const QString& text) {
        budget.give(st.budgeted);
        st.budgeted = 0;
        std::string().swap(st.body);
        st.phase = RequestState::Phase::Refused;
        st.refusalStatus = status;
        st.refusalCode = code;
        st.refusal = text;
        return MHD_YES;
    };
    if (st.body.size() + n > limit)
        return refuse(413, rpc::wire::kInvalidRequest, QStringLiteral("Requisição grande demais."));
    // A body without a Content-Length (chunked) takes from the budget as it grows.
    if (st.body.size() + n > st.budgeted) {
        const std::size_t more = st.body.size() + n - st.budgeted;
        if (!budget.take(more))
            return refuse(503, rpc::wire::kInternalError, busyText());
        st.budgeted += more;
    }
    st.body.append(upload, n);
    return MHD_YES;
}

rpc::Dispatcher::Reply AppServer::Impl::dispatch(RequestState& st)
{
    const auto started = std::chrono::steady_clock::now();
    struct Checked {
        explicit Checked(const std::optional<Session>& s) { t_checked = s ? &*s : nullptr; }
        ~Checked() { t_checked = nullptr; }
    } checked(st.session);
    rpc::Dispatcher::Reply reply =
        dispatcher.handle(QString::fromStdString(st.object), st.body, st.authorization, st.idempotencyKey);
    // Nothing is acknowledged that went to a database file no longer there.
    if (reply.ok && guard && !guard->intact()) {
        reply.ok = false;
        reply.error = DbFileGuard::text();
        rpc::Result refused;
        refused.ok = false;
        refused.error = reply.error;
        std::string id;
        try {
            id = rpc::wire::decodeRequest(st.body).id;
        } catch (const std::exception&) {
        }
        reply.body = rpc::wire::encodeResult(id, refused);
    }
    st.cause = DbFailure::takeCause();
    st.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return reply;
}

MHD_Result AppServer::Impl::respond(MHD_Connection* c, RequestState& st)
{
    st.counted = true;
    ++inFlight;
    if (st.object.empty()) { // GET /health
        st.phase = RequestState::Phase::Answered;
        try {
            if (guard && !guard->intact())
                throw DbError(DbError::Kind::Connection, "database file removed or replaced");
            pool.local().scalarInt("SELECT 1");
            return static_cast<MHD_Result>(HttpReply::json(c, 200, "{\"status\":\"ok\"}"));
        } catch (const std::exception&) {
            return static_cast<MHD_Result>(HttpReply::json(c, 503, "{\"status\":\"database unavailable\"}"));
        }
    }
    if (st.login)
        return runLogin(c, st);
    st.phase = RequestState::Phase::Answered;
    return finish(c, st, dispatch(st));
}

// A login leaves the HTTP thread: the connection waits, suspended, until the login pool is done.
MHD_Result AppServer::Impl::runLogin(MHD_Connection* c, RequestState& st)
{
    st.phase = RequestState::Phase::Running;
    MHD_suspend_connection(c);
    const bool queued = logins.submit([this, c, &st] {
        LoginAttempt attempt{st.peer, {}};
        t_login = &attempt;
        try {
            st.reply = dispatch(st);
        } catch (...) {
            st.reply.httpStatus = 500;
            st.reply.body = {rpc::wire::encodeError({}, rpc::wire::kInternalError,
                                                    QStringLiteral("Erro interno do servidor de aplicação.")),
                             {},
                             {}};
        }
        t_login = nullptr;
        if (st.reply.operatorCode.isEmpty())
            st.reply.operatorCode = attempt.operatorTried;
        st.phase = RequestState::Phase::Done;
        MHD_resume_connection(c);
    });
    if (queued)
        return MHD_YES;
    MHD_resume_connection(c);
    st.phase = RequestState::Phase::Answered;
    return static_cast<MHD_Result>(HttpReply::error(
        c, 503, rpc::wire::kInternalError,
        QStringLiteral("Entradas no sistema demais em andamento; tente de novo em instantes."), false));
}

MHD_Result AppServer::Impl::finish(MHD_Connection* c, RequestState& st, rpc::Dispatcher::Reply&& reply)
{
    if (log->enabled())
        log->write(callLogLine({st.object, st.peer, st.cause}, reply, st.ms));
    return static_cast<MHD_Result>(HttpReply::reply(c, std::move(reply)));
}

// A request refused from its headers has its line in the log too (no method: the body was not read).
void AppServer::Impl::logRefusal(const RequestState& st)
{
    if (!log->enabled())
        return;
    rpc::Dispatcher::Reply r;
    r.httpStatus = static_cast<int>(st.refusalStatus);
    r.error = st.refusal;
    log->write(callLogLine({st.object, st.peer, {}}, r, 0));
}

void AppServer::Impl::onCompleted(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode)
{
    auto* d = static_cast<Impl*>(cls);
    auto* st = static_cast<RequestState*>(*state);
    if (!st)
        return;
    d->budget.give(st->budgeted);
    const bool counted = st->counted;
    delete st;
    *state = nullptr;
    d->deadlines.answered(c);
    if (counted)
        --d->inFlight;
}

void AppServer::Impl::onConnection(void* cls, MHD_Connection* c, void** socketContext,
                                   MHD_ConnectionNotificationCode code)
{
    auto* d = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        delete static_cast<std::string*>(*socketContext);
        *socketContext = nullptr;
        d->deadlines.closed(c);
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            info && d->gate)
            d->gate->released(info->client_addr);
        return;
    }
    // The peer's address as text, made once per connection rather than for each of its requests.
    if (const auto* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        *socketContext = new (std::nothrow) std::string(ConnectionGate::peerText(peer->client_addr));
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return;
    // Without it every answer waits for the peer's delayed acknowledgement.
    const int one = 1;
    ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    d->deadlines.started(c, info->connect_fd);
}

void AppServer::Impl::registerAuth()
{
    using P = rpc::Dispatcher::Param;
    dispatcher.add(
        QStringLiteral("Auth"), QStringLiteral("Login"), {P::Text, P::Text},
        [this](rpc::CallContext& ctx, const std::vector<core::Value>& p) {
            const QString operatorCode = p[0].asText();
            const std::string code = operatorCode.toStdString();
            const std::string peer = t_login ? t_login->peer : std::string();
            if (t_login)
                t_login->operatorTried = operatorCode;
            if (guard && !guard->intact())
                throw core::Error(DbFileGuard::text());
            // A throttled attempt costs no hashing.
            if (const auto wait = throttle.waitFor(code, peer); wait.count() > 0)
                throw core::Error(retryText(wait));
            LoginGrant grant;
            try {
                grant = auth.login(pool.local(), operatorCode, p[1].asText());
            } catch (const rpc::RpcError& e) {
                if (e.code() == rpc::wire::kUnauthorized)
                    throttle.failed(code, peer);
                throw;
            } catch (const DbError& e) {
                DbFailure::refuseIfKnown(e);
                throw;
            }
            throttle.succeeded(code, peer);
            ctx.operatorCode = grant.session.operatorCode;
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
            for (const QString& company : grant.session.companies)
                rpc::writeText(w, company);
            w.EndArray();
            w.EndObject();
            rpc::Result r;
            r.data = core::Value::packet(std::move(json));
            return r;
        },
        rpc::Dispatcher::Access::Public);

    dispatcher.authenticate = [this](rpc::CallContext& ctx) {
        if (guard && !guard->intact())
            throw core::Error(DbFileGuard::text());
        Session s;
        try {
            // One that expired while its body arrived is looked up again, for the usual refusal.
            const bool fresh = t_checked && t_checked->expiresAt > static_cast<qint64>(std::time(nullptr));
            s = fresh ? *t_checked : auth.validate(pool.local(), ctx.token);
        } catch (const DbError& e) {
            DbFailure::refuseIfKnown(e);
            throw rpc::RpcError(QStringLiteral("O banco de dados está indisponível no momento."), 503,
                                rpc::wire::kInternalError);
        }
        ctx.operatorCode = s.operatorCode;
        ctx.session = std::move(s);
    };
}

void AppServer::Impl::configureRecord()
{
    if (options.recordFile.empty())
        return;
    record = std::make_unique<LogSink>(options.recordFile, LogSink::Delivery::Immediate);
    dispatcher.onCall = [this](const rpc::CallContext& ctx, std::string_view rawParams) {
        std::string line;
        rpc::StringOut os(line);
        rpc::JsonWriter w(os);
        w.StartObject();
        w.Key("object");
        rpc::writeText(w, ctx.object);
        w.Key("method");
        rpc::writeText(w, ctx.method);
        if (ctx.object != QLatin1String("Auth")) { // a password never reaches the file
            w.Key("params");
            w.RawValue(rawParams.data(), rawParams.size(), rapidjson::kArrayType);
        }
        w.EndObject();
        record->write(std::move(line));
    };
}

// The database must be there and hold the schema this server knows; serve never creates one.
void AppServer::Impl::checkDatabase() const
{
    if (options.dbUrl.starts_with("sqlite:") &&
        !QFile::exists(QString::fromStdString(options.dbUrl.substr(7))))
        throw core::Error(QStringLiteral("O banco %1 não existe; execute qrv-server init.")
                              .arg(QString::fromStdString(options.dbUrl)));
    try {
        const int version = Schema::currentVersion(const_cast<ConnectionPool&>(pool).local());
        if (version == 0)
            throw core::Error(QStringLiteral("O banco %1 não tem o esquema; execute qrv-server init.")
                                  .arg(QString::fromStdString(redactedUrl(options.dbUrl))));
        if (version != Schema::latestVersion())
            throw core::Error(
                QStringLiteral("O banco está na versão %1 do esquema e este servidor usa a %2; execute "
                               "qrv-server init com a versão certa.")
                    .arg(version)
                    .arg(Schema::latestVersion()));
    } catch (const DbError& e) {
        throw core::Error(QString::fromStdString(e.what()));
    }
}

void AppServer::Impl::startDaemon(bool tls, rlim_t connections)
{
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                     MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME;
    if (tls) {
        flags |= MHD_USE_TLS;
        tlsCert = readFile(options.tlsCert);
        tlsKey = readFile(options.tlsKey);
    }
    const unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                                 : std::max(8u, std::thread::hardware_concurrency());
    // The receive deadline is the gate's; the idle timeout is only a backstop for an answer the
    // peer does not read.
    const unsigned idleSeconds =
        static_cast<unsigned>(std::max<long long>(1, options.requestDeadline.count() / 1000)) * 2;
    MHD_OptionItem tlsOptions[] = {
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(tlsCert.c_str())},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(tlsKey.c_str())},
        {MHD_OPTION_END, 0, nullptr}};
    daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_THREAD_POOL_SIZE,
                              threads, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(connections),
                              MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_URI_LOG_CALLBACK,
                              &Impl::onUri, this, MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, this,
                              MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, this, MHD_OPTION_ARRAY,
                              tlsOptions, MHD_OPTION_END);
}

AppServer::AppServer(ServeOptions options) : d(std::make_unique<Impl>(std::move(options)))
{
    d->rdm.registerIn(d->dispatcher);
    Historico::registerIn(d->dispatcher, d->pool);
    d->registerAuth();
}

AppServer::~AppServer() = default;

int AppServer::bind()
{
    const ServeOptions& o = d->options;
    const bool tls = !o.tlsCert.empty() || !o.tlsKey.empty();
    if (tls && (o.tlsCert.empty() || o.tlsKey.empty()))
        throw core::Error(QStringLiteral("TLS pede --tls-cert e --tls-key juntos."));
    // Decided on the address the name resolves to, which is the one bound.
    const std::vector<ListenAddress> addresses = ListenAddress::resolve(o.host, o.port);
    const ListenAddress& address = addresses.front();
    if (!tls && !o.insecure && !address.isLoopback())
        throw core::Error(
            QStringLiteral("Recusado: escutar em %1 (%2, fora da máquina local) exige --tls-cert e "
                           "--tls-key, ou --insecure.")
                .arg(QString::fromStdString(o.host), QString::fromStdString(address.text())));

    d->checkDatabase();
    d->guard = std::make_unique<DbFileGuard>(o.dbUrl);
    d->configureRecord();

    const rlim_t fds = raiseDescriptorLimit();
    const rlim_t connections = fds > 2 * kReservedFds ? fds - kReservedFds : fds / 2;
    d->startDaemon(tls, connections);
    if (!d->daemon) {
        if (tls)
            throw core::Error(
                QStringLiteral("Não foi possível escutar em %1:%2 com TLS (certificado, chave ou "
                               "endereço inválidos).")
                    .arg(QString::fromStdString(o.host))
                    .arg(o.port));
        throw core::Error(QStringLiteral("Não foi possível iniciar o servidor HTTP em %1:%2.")
                              .arg(QString::fromStdString(o.host))
                              .arg(o.port));
    }
    int listener = -1;
    try {
        listener = address.listen(4096);
    } catch (const core::Error&) {
        throw core::Error(QStringLiteral("Não foi possível escutar em %1:%2 (endereço em uso ou inválido).")
                              .arg(QString::fromStdString(o.host))
                              .arg(o.port));
    }
    d->port = address.boundPort(listener);
    ConnectionGate::Limits limits;
    limits.perPeer = o.maxConnectionsPerPeer;
    limits.total = static_cast<int>(connections);
    limits.checkRequestLine = !tls;
    MHD_Daemon* daemon = d->daemon;
    d->gate = std::make_unique<ConnectionGate>(
        limits, d->deadlines, [daemon](int fd, const sockaddr* peer, socklen_t length) {
            // Back to blocking reads is libmicrohttpd's business; it takes (or closes) the socket.
            return MHD_add_connection(daemon, fd, peer, length) == MHD_YES;
        });
    d->gate->start(listener, o.requestDeadline);
    d->log->write(eventLogLine("listening", "address", o.host + ":" + std::to_string(d->port)));
    return d->port;
}

void AppServer::run()
{
    {
        std::unique_lock lock(d->stopMutex);
        d->stopped.wait(lock, [this] { return d->stopRequested; });
    }
    // Calls in flight (logins too) write their answers; then every connection, idle ones too, is
    // closed.
    waitIdle(std::chrono::seconds(60));
    if (d->daemon) {
        MHD_stop_daemon(d->daemon);
        d->daemon = nullptr;
    }
    if (d->record)
        d->record->flush();
    d->log->flush();
}

void AppServer::stop()
{
    std::lock_guard lock(d->stopMutex);
    if (d->stopRequested)
        return;
    d->stopRequested = true;
    if (d->gate)
        d->gate->stop(); // no new connections from here on
    d->stopped.notify_all();
}

bool AppServer::waitIdle(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (d->inFlight.load() > 0) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void AppServer::logEvent(const char* event)
{
    d->log->write(eventLogLine(event));
    d->log->flush();
}

bool AppServer::reopenLog()
{
    const bool ok = d->log->reopen();
    d->log->write(eventLogLine(ok ? "log reopened" : "log reopen failed"));
    return ok;
}

int AppServer::port() const
{
    return d->port;
}

bool AppServer::isRunning() const
{
    return d->daemon && !d->stopRequested;
}

} // namespace qrv::server
