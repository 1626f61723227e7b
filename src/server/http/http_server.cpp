#include "server/http/http_server.h"

#include "rpc/rpc_error.h"
#include "rpc/wire.h"
#include "rpc/wire_codes.h"
#include "server/http/connection_deadlines.h"
#include "server/http/connection_gate.h"
#include "server/http/http_application.h"
#include "server/http/http_reply.h"
#include "server/http/memory_budget.h"
#include "server/http/request_headers.h"
#include "server/http/request_line.h"
#include "server/http/request_memory.h"
#include "server/log/log_line.h"
#include "server/log/log_sink.h"
#include "server/metrics/call_metrics.h"
#include "server/metrics/server_events.h"

#include <microhttpd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace qrv::server {
namespace {

constexpr std::size_t kMaxBody = 64u * 1024 * 1024;
// A login's body holds an operator code, a password and a device token.
constexpr std::size_t kMaxLoginBody = 4096;
// What reading a body costs beside the body itself, per byte of it: its texts in UTF-16 (two bytes
// each) and the copies the handler and the database driver take of an argument (measured: a call
// with one 60 MiB text grows the process by five times that, the body included).
constexpr std::size_t kParseCostPerByte = 4;

// What one HTTP request gathers from its request line to its answer.
struct RequestState {
    // Refused: decided from the headers; the body is dropped as it arrives and the refusal goes
    // out after it (closing at once would cost the client a broken pipe mid-write).
    // Answered: the answer is queued; what else arrives is dropped.
    enum class Phase { Headers, Body, Refused, Running, Done, Answered } phase = Phase::Headers;
    bool badTarget = false;
    std::string peer;
    std::string object;
    QString objectName;
    std::string token;
    std::string idempotencyKey; // of a write, validated from its header
    std::string body;
    std::unique_ptr<RequestMemory> memory; // its share of the budget (the body's bytes first)
    bool aside = false;                    // runs on the application's pool of its own (the login)
    bool counted = false;                  // in inFlight: it reached a handler
    bool metrics = false;                  // GET /metrics
    HttpApplication::Answer answer;        // an aside call's, made on its pool
    unsigned refusalStatus = 0;
    int refusalCode = 0;
    QString refusal;
    double ms = 0;
    std::any caller; // what the token in the headers was found to stand for
    // An answered call's line for the log, written once the answer is out (onCompleted): the
    // reply without its body, and the cause of a database failure.
    std::optional<rpc::Dispatcher::Reply> logged;
    std::string cause;
};

QString busyText()
{
    return QStringLiteral(
        "O servidor de aplicação está com requisições demais em andamento; tente de novo em "
        "instantes.");
}

QString internalErrorText()
{
    return QStringLiteral("Erro interno do servidor de aplicação.");
}

// Polls a count of requests until it is zero; false when the time ran out first. Only a stop
// waits, so a short sleep between looks costs nothing on the calls' path.
bool waitForNone(const std::atomic<int>& count, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (count.load() > 0) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

// HTTP is libmicrohttpd's: a pool of threads, each polling its connections with epoll, answering with
// one gather write per response; keep-alive has no cap on requests and idle connections cost no
// thread.
struct HttpServer::Impl {
    Impl(HttpApplication& a, LogSink& l, Options o)
        : app(a), log(l), options(std::move(o)), deadlines(options.requestDeadline),
          budget(options.maxCallMemory)
    {
    }
    ~Impl()
    {
        if (gate)
            gate->stop();
        if (daemon)
            MHD_stop_daemon(daemon);
    }

    HttpApplication& app;
    LogSink& log;
    Options options;
    ConnectionDeadlines deadlines;
    MemoryBudget budget;
    std::unique_ptr<ConnectionGate> gate;
    MHD_Daemon* daemon = nullptr;
    int connections = 0;
    std::atomic<int> inFlight{0};
    std::atomic<int> requestsOpen{0}; // request line read, answer not yet sent
    std::atomic<bool> draining{false}, closing{false};

    MHD_Result begin(MHD_Connection* c, const char* url, const char* method, const char* version,
                     RequestState& st);
    MHD_Result receive(const char* upload, std::size_t* uploadSize, RequestState& st);
    MHD_Result respond(MHD_Connection* c, RequestState& st);
    MHD_Result runAside(MHD_Connection* c, RequestState& st);
    MHD_Result finish(MHD_Connection* c, RequestState& st, HttpApplication::Answer&& answer);
    HttpApplication::Answer call(RequestState& st);
    void keepForLog(RequestState& st, const HttpApplication::Answer& answer);
    void writeCallLine(const RequestState& st);
    void logRefusal(const RequestState& st);

    static void* onUri(void* cls, const char* uri, MHD_Connection* c);
    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char*, const char* upload, std::size_t* uploadSize, void** state);
    static void onCompleted(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode);
    static void onConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code);
};

void* HttpServer::Impl::onUri(void* cls, const char* uri, MHD_Connection*)
{
    auto* st = new (std::nothrow) RequestState;
    if (st) {
        st->badTarget = uri && RequestLine::targetHasNul(uri);
        ++static_cast<Impl*>(cls)->requestsOpen;
    }
    return st;
}

MHD_Result HttpServer::Impl::onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                       const char* version, const char* upload, std::size_t* uploadSize,
                                       void** state)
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
            return d->begin(c, url, method, version, *st);
        case RequestState::Phase::Body:
            if (*uploadSize)
                return d->receive(upload, uploadSize, *st);
            d->deadlines.requestReceived(c);
            if (st->phase == RequestState::Phase::Refused)
                return onRequest(cls, c, url, method, version, upload, uploadSize, state);
            return d->respond(c, *st);
        case RequestState::Phase::Refused:
            if (*uploadSize) {
                *uploadSize = 0;
                return MHD_YES;
            }
            st->phase = RequestState::Phase::Answered;
            d->logRefusal(*st);
            return static_cast<MHD_Result>(
                HttpReply::error(c, st->refusalStatus, st->refusalCode, st->refusal, d->closing));
        case RequestState::Phase::Running:
            return MHD_YES; // resumed early: the aside call is not done yet
        case RequestState::Phase::Done:
            st->phase = RequestState::Phase::Answered;
            return d->finish(c, *st, std::move(st->answer));
        case RequestState::Phase::Answered:
            *uploadSize = 0;
            return MHD_YES;
        }
    } catch (const std::exception& e) {
        d->log.write(eventLogLine("fault", "detail", e.what()));
    } catch (...) {
        d->log.write(eventLogLine("fault", "detail", "unknown"));
    }
    try {
        if (d->options.calls)
            d->options.calls->countRefusal(st->object, 500);
        return static_cast<MHD_Result>(
            HttpReply::error(c, 500, rpc::wire::kInternalError, internalErrorText()));
    } catch (...) {
        return MHD_NO;
    }
}

MHD_Result HttpServer::Impl::begin(MHD_Connection* c, const char* url, const char* method,
                                   const char* version, RequestState& st)
{
    if (const auto* known = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        known && known->socket_context)
        st.peer = *static_cast<const std::string*>(known->socket_context);
    else if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        st.peer = ConnectionGate::peerText(info->client_addr);
    // Where the request's framing cannot be trusted, the connection is closed after the answer.
    const auto reject = [&](const QString& text) {
        st.phase = RequestState::Phase::Answered;
        if (options.calls)
            options.calls->countRefusal({}, 400);
        return static_cast<MHD_Result>(HttpReply::error(c, 400, rpc::wire::kInvalidRequest, text));
    };
    RequestHeaders headers = RequestHeaders::read(c, version);
    const auto refuse = [&](unsigned status, int code, const QString& text) {
        st.refusalStatus = status;
        st.refusalCode = code;
        st.refusal = text;
        if (headers.expectsContinue) {
            // The client waits for an invitation to send its body: the refusal goes instead, at once.
            st.phase = RequestState::Phase::Answered;
            logRefusal(st);
            return static_cast<MHD_Result>(HttpReply::error(c, status, code, text, true));
        }
        st.phase = RequestState::Phase::Refused;
        return MHD_YES;
    };
    if (!headers.valid)
        return reject(headers.problem);
    if (st.badTarget)
        return reject(QStringLiteral("Requisição HTTP inválida: byte nulo no caminho."));

    const std::string_view path(url);
    const std::string_view verb(method);
    if (path == "/health" && verb == "GET")
        return MHD_YES;
    if (path == "/metrics" && verb == "GET") {
        st.metrics = true;
        if (app.mayReadMetrics(st.peer))
            return MHD_YES;
        if (options.events)
            options.events->metricsRefused();
        return refuse(
            403, rpc::wire::kForbidden,
            QStringLiteral("Acesso negado às métricas a partir de %1.").arg(QString::fromStdString(st.peer)));
    }
    constexpr std::string_view prefix = "/rpc/";
    if (verb != "POST" || !path.starts_with(prefix) || path.size() == prefix.size() ||
        path.find('/', prefix.size()) != std::string_view::npos)
        return refuse(404, rpc::wire::kMethodNotFound, QStringLiteral("Recurso desconhecido."));
    st.object = std::string(path.substr(prefix.size()));
    st.objectName = QString::fromStdString(st.object);
    if (!app.knowsObject(st.objectName))
        return refuse(404, rpc::wire::kMethodNotFound,
                      QStringLiteral("Objeto de servidor desconhecido: %1.").arg(st.objectName));
    st.aside = app.runsAside(st.objectName);

    const std::uint64_t declared = headers.length.value_or(0);
    if (declared > (st.aside ? kMaxLoginBody : kMaxBody))
        return refuse(413, rpc::wire::kInvalidRequest, QStringLiteral("Requisição grande demais."));
    if (headers.hasIdempotencyKey && headers.idempotencyKey.empty())
        return refuse(400, rpc::wire::kInvalidRequest, QStringLiteral("Idempotency-Key inválida."));
    st.idempotencyKey = std::move(headers.idempotencyKey);
    st.token = std::move(headers.token);
    if (!st.aside) {
        // A request without a valid token never has its body read.
        try {
            st.caller = app.checkToken(st.token);
        } catch (const rpc::RpcError& e) {
            return refuse(static_cast<unsigned>(e.httpStatus()), e.code(), e.text());
        }
    }
    // A body whose reading could not fit even in an idle server is refused before it is sent.
    if (declared * (1 + kParseCostPerByte) > options.maxCallMemory)
        return refuse(413, rpc::wire::kInvalidRequest, rpc::CallMemory::requestTooLarge());
    st.memory = std::make_unique<RequestMemory>(budget);
    if (declared && !st.memory->take(declared))
        return refuse(503, rpc::wire::kInternalError, busyText());
    st.body.reserve(declared);
    return MHD_YES;
}

MHD_Result HttpServer::Impl::receive(const char* upload, std::size_t* uploadSize, RequestState& st)
{
    const std::size_t n = *uploadSize;
    *uploadSize = 0;
    const std::size_t limit = st.aside ? kMaxLoginBody : kMaxBody;
    const auto refuse = [&](unsigned status, int code, const QString& text) {
        st.memory->giveAll();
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
    if (st.body.size() + n > st.memory->taken()) {
        const std::size_t more = st.body.size() + n - st.memory->taken();
        if (!st.memory->take(more))
            return refuse(503, rpc::wire::kInternalError, busyText());
    }
    st.body.append(upload, n);
    return MHD_YES;
}

HttpApplication::Answer HttpServer::Impl::call(RequestState& st)
{
    const auto started = std::chrono::steady_clock::now();
    rpc::InboundCall in;
    in.object = st.objectName;
    in.body = st.body;
    in.token = st.token;
    in.idempotencyKey = st.idempotencyKey;
    in.peer = st.peer;
    in.caller = std::move(st.caller);
    in.memory = st.memory.get();
    HttpApplication::Answer answer = app.call(in);
    st.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return answer;
}

MHD_Result HttpServer::Impl::respond(MHD_Connection* c, RequestState& st)
{
    if (st.metrics) {
        st.phase = RequestState::Phase::Answered;
        return static_cast<MHD_Result>(HttpReply::text(c, 200, app.metricsText(), MetricsPage::kContentType));
    }
    st.counted = true;
    ++inFlight;
    if (st.object.empty()) { // GET /health
        st.phase = RequestState::Phase::Answered;
        if (draining)
            return static_cast<MHD_Result>(HttpReply::json(c, 503, "{\"status\":\"draining\"}", closing));
        if (app.healthy())
            return static_cast<MHD_Result>(HttpReply::json(c, 200, "{\"status\":\"ok\"}", closing));
        return static_cast<MHD_Result>(
            HttpReply::json(c, 503, "{\"status\":\"database unavailable\"}", closing));
    }
    // Reading the body costs more than its bytes; a body whose reading does not fit is not read.
    if (!st.memory->take(st.body.size() * kParseCostPerByte)) {
        st.phase = RequestState::Phase::Answered;
        st.refusalStatus = 503;
        st.refusal = rpc::CallMemory::requestTooLarge();
        logRefusal(st);
        return static_cast<MHD_Result>(
            HttpReply::error(c, 503, rpc::wire::kInternalError, st.refusal, false));
    }
    if (st.aside)
        return runAside(c, st);
    st.phase = RequestState::Phase::Answered;
    return finish(c, st, call(st));
}

// An aside call leaves the HTTP thread: the connection waits, suspended, until its pool is done.
MHD_Result HttpServer::Impl::runAside(MHD_Connection* c, RequestState& st)
{
    st.phase = RequestState::Phase::Running;
    MHD_suspend_connection(c);
    const bool queued = app.runAside([this, c, &st] {
        try {
            st.answer = call(st);
        } catch (...) {
            st.answer.reply.httpStatus = 500;
            st.answer.reply.body = {
                rpc::wire::encodeError({}, rpc::wire::kInternalError, internalErrorText()), {}, {}};
        }
        st.phase = RequestState::Phase::Done;
        MHD_resume_connection(c);
    });
    if (queued)
        return MHD_YES;
    MHD_resume_connection(c);
    st.phase = RequestState::Phase::Answered;
    if (options.calls)
        options.calls->countRefusal(st.object, 503);
    return static_cast<MHD_Result>(HttpReply::error(
        c, 503, rpc::wire::kInternalError,
        QStringLiteral("Entradas no sistema demais em andamento; tente de novo em instantes."), closing));
}

MHD_Result HttpServer::Impl::finish(MHD_Connection* c, RequestState& st, HttpApplication::Answer&& answer)
{
    if (options.calls)
        options.calls->countAnswer(st.object, answer.reply,
                                   std::chrono::nanoseconds(static_cast<std::int64_t>(st.ms * 1e6)));
    if (options.events && !answer.cause.empty())
        options.events->databaseFailed();
    if (log.enabled())
        keepForLog(st, answer);
    return static_cast<MHD_Result>(HttpReply::reply(c, std::move(answer.reply), closing));
}

// The log line is made and queued after the answer went out: the client does not wait for it.
void HttpServer::Impl::keepForLog(RequestState& st, const HttpApplication::Answer& answer)
{
    rpc::Dispatcher::Reply& r = st.logged.emplace();
    r.httpStatus = answer.reply.httpStatus;
    r.method = answer.reply.method;
    r.operatorCode = answer.reply.operatorCode;
    r.ok = answer.reply.ok;
    r.error = answer.reply.error;
    st.cause = answer.cause;
}

void HttpServer::Impl::writeCallLine(const RequestState& st)
{
    try {
        log.write(callLogLine({st.object, st.peer, st.cause}, *st.logged, st.ms));
    } catch (...) { // no exception may reach libmicrohttpd's C frames; a line lost is all it costs
    }
}

// A request refused from its headers has its line in the log too (no method: the body was not read).
void HttpServer::Impl::logRefusal(const RequestState& st)
{
    if (options.calls && !st.metrics)
        options.calls->countRefusal(st.object, static_cast<int>(st.refusalStatus));
    if (!log.enabled())
        return;
    rpc::Dispatcher::Reply r;
    r.httpStatus = static_cast<int>(st.refusalStatus);
    r.error = st.refusal;
    log.write(callLogLine({st.object, st.peer, {}}, r, 0));
}

void HttpServer::Impl::onCompleted(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode)
{
    auto* d = static_cast<Impl*>(cls);
    auto* st = static_cast<RequestState*>(*state);
    if (!st)
        return;
    // Before the counts fall: a drain that waits for them finds the line queued.
    if (st->logged)
        d->writeCallLine(*st);
    --d->requestsOpen;
    const bool counted = st->counted;
    delete st;
    *state = nullptr;
    d->deadlines.answered(c);
    if (counted)
        --d->inFlight;
}

void HttpServer::Impl::onConnection(void* cls, MHD_Connection* c, void** socketContext,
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

HttpServer::HttpServer(HttpApplication& app, LogSink& log, Options options)
    : d(std::make_unique<Impl>(app, log, std::move(options)))
{
}

HttpServer::~HttpServer() = default;

bool HttpServer::start(int connections)
{
    const bool tls = !d->options.tlsCert.empty();
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                     MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME;
    if (tls)
        flags |= MHD_USE_TLS;
    // The receive deadline is the gate's; the idle timeout is only a backstop for an answer the
    // peer does not read.
    const unsigned idleSeconds =
        static_cast<unsigned>(std::max<long long>(1, d->options.requestDeadline.count() / 1000)) * 2;
    MHD_OptionItem tlsOptions[] = {
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(d->options.tlsCert.c_str())},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(d->options.tlsKey.c_str())},
        {MHD_OPTION_END, 0, nullptr}};
    d->connections = connections;
    d->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::onRequest, d.get(), MHD_OPTION_THREAD_POOL_SIZE,
        d->options.threads, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(connections),
        MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_URI_LOG_CALLBACK, &Impl::onUri, d.get(),
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, d.get(), MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::onConnection, d.get(), MHD_OPTION_ARRAY, tlsOptions, MHD_OPTION_END);
    return d->daemon != nullptr;
}

void HttpServer::serve(int listenFd)
{
    ConnectionGate::Limits limits;
    limits.perPeer = d->options.maxConnectionsPerPeer;
    limits.total = d->connections;
    limits.checkRequestLine = d->options.tlsCert.empty();
    limits.trustedProxies = d->options.trustedProxies;
    MHD_Daemon* daemon = d->daemon;
    LogSink* log = &d->log;
    d->gate = std::make_unique<ConnectionGate>(
        limits, d->deadlines,
        [daemon](int fd, const sockaddr* peer, socklen_t length) {
            // Back to blocking reads is libmicrohttpd's business; it takes (or closes) the socket.
            return MHD_add_connection(daemon, fd, peer, length) == MHD_YES;
        },
        [log](const std::string& peer, const char* why) {
            log->write(eventLogLine("connection refused", "detail", peer + ": " + why));
        });
    d->gate->start(listenFd, d->options.requestDeadline);
}

void HttpServer::stopAccepting()
{
    if (d->gate)
        d->gate->stop(); // no new connections from here on
}

void HttpServer::setDraining(bool on)
{
    d->draining = on;
}

void HttpServer::setMaxConnectionsPerPeer(int perPeer)
{
    if (d->gate)
        d->gate->setPerPeer(perPeer);
}

void HttpServer::closeAfterAnswers()
{
    d->closing = true;
}

bool HttpServer::waitNoRequestOpen(std::chrono::milliseconds timeout) const
{
    return waitForNone(d->requestsOpen, timeout);
}

bool HttpServer::waitIdle(std::chrono::milliseconds timeout) const
{
    return waitForNone(d->inFlight, timeout);
}

void HttpServer::stop()
{
    if (d->daemon) {
        MHD_stop_daemon(d->daemon);
        d->daemon = nullptr;
    }
}

bool HttpServer::isRunning() const
{
    return d->daemon != nullptr;
}

void HttpServer::readings(MetricsPage::Readings& out) const
{
    out.callsInFlight = static_cast<std::uint64_t>(std::max(0, d->inFlight.load()));
    out.bodyBytesInFlight = d->budget.used();
    out.bodyBytesLimit = d->options.maxCallMemory;
    if (!d->gate)
        return;
    const ConnectionGate::Counts c = d->gate->counts();
    out.connectionsOpen = c.open;
    out.connectionsAccepted = c.accepted;
    out.refusedPerPeer = c.perPeer;
    out.refusedTotal = c.total;
    out.refusedBadRequest = c.badRequest;
    out.refusedTimeout = c.timeout;
    out.refusedHandOff = c.handOff;
}

} // namespace qrv::server
