#include "app_server.h"

#include "auth_service.h"
#include "connection_pool.h"
#include "packet_writer.h"
#include "core/errors.h"
#include "rdm_avaliacao.h"
#include "rpc/dispatcher.h"
#include "rpc/json_out.h"
#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"
#include "schema.h"

#include <QFile>
#include <microhttpd.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace qrv::server {
namespace {

constexpr std::size_t kMaxBody = 64u * 1024 * 1024;
// A connection silent this long (in a request or between requests) is closed.
constexpr unsigned kIdleTimeoutSeconds = 60;

void appendDigits(std::string& out, unsigned value, int width)
{
    char d[10];
    for (int i = width - 1; i >= 0; --i) {
        d[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(d, static_cast<std::size_t>(width));
}

// yyyy-MM-ddTHH:mm:ss.zzzZ, formatted by hand: it is on every call's path.
void appendNowUtc(std::string& out)
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    ::gmtime_r(&ts.tv_sec, &t);
    appendDigits(out, static_cast<unsigned>(t.tm_year + 1900), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(t.tm_mon + 1), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(t.tm_mday), 2);
    out += 'T';
    appendDigits(out, static_cast<unsigned>(t.tm_hour), 2);
    out += ':';
    appendDigits(out, static_cast<unsigned>(t.tm_min), 2);
    out += ':';
    appendDigits(out, static_cast<unsigned>(t.tm_sec), 2);
    out += '.';
    appendDigits(out, static_cast<unsigned>(ts.tv_nsec / 1000000), 3);
    out += 'Z';
}

std::string nowUtc()
{
    std::string out;
    appendNowUtc(out);
    return out;
}

// Serialises whole lines onto a FILE from many threads.
class LineSink {
public:
    explicit LineSink(std::FILE* f, bool owned = false) : m_f(f), m_owned(owned) {}
    ~LineSink()
    {
        if (m_owned && m_f)
            std::fclose(m_f);
    }
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;
    bool enabled() const { return m_f != nullptr; }
    void write(std::string line)
    {
        if (!m_f)
            return;
        line += '\n';
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), m_f);
        std::fflush(m_f);
    }

private:
    std::FILE* m_f;
    bool m_owned;
    std::mutex m_mutex;
};

void appendJsonText(std::string& out, std::string_view text)
{
    rpc::StringOut os(out);
    rpc::JsonWriter w(os);
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void appendJsonText(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendJsonText(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// One line per call, written by hand: it is on every call's path.
std::string logLine(const std::string& object, const rpc::Dispatcher::Reply& r, double ms)
{
    std::string out;
    out.reserve(192);
    out += "{\"time\":\"";
    appendNowUtc(out);
    out += "\",\"operator\":";
    appendJsonText(out, r.operatorCode);
    out += ",\"object\":";
    appendJsonText(out, std::string_view(object));
    out += ",\"method\":";
    appendJsonText(out, r.method);
    // Milliseconds with three decimals.
    const long long micros = std::llround(std::max(ms, 0.0) * 1000.0);
    out += ",\"ms\":";
    out += std::to_string(micros / 1000);
    out += '.';
    appendDigits(out, static_cast<unsigned>(micros % 1000), 3);
    out += ",\"status\":";
    out += std::to_string(r.httpStatus);
    out += r.ok ? ",\"ok\":true" : ",\"ok\":false";
    if (!r.ok) {
        out += ",\"error\":";
        appendJsonText(out, r.error);
    }
    out += '}';
    return out;
}

std::string eventLine(const char* event, const std::string& key, const std::string& value)
{
    std::string out;
    rpc::StringOut os(out);
    rpc::JsonWriter w(os);
    w.StartObject();
    w.Key("time");
    const std::string t = nowUtc();
    w.String(t.c_str());
    w.Key("event");
    w.String(event);
    if (!key.empty()) {
        w.Key(key.c_str());
        w.String(value.c_str());
    }
    w.EndObject();
    return out;
}

} // namespace

bool isLoopbackHost(const std::string& host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}


namespace {

// What one HTTP request gathers while its body arrives.
struct RequestState {
    std::string body;
    bool tooLarge = false;
};

// Keeps a response's pieces alive until libmicrohttpd has sent them.
struct HeldResponse {
    rpc::wire::EncodedResponse parts;
};

void releaseHeld(void* cls)
{
    delete static_cast<HeldResponse*>(cls);
}

// Replies up to this size go out as one buffer, so libmicrohttpd sends the status line, the headers
// and the body with one write (a body in pieces goes out after the headers, and costs the peer a
// second read); larger ones go out from where the packet lies, without copying it.
constexpr std::size_t kJoinUpTo = 256u * 1024;

void releaseString(void* cls)
{
    delete static_cast<std::string*>(cls);
}

MHD_Result queueBuffer(MHD_Connection* c, unsigned status, std::string* held)
{
    MHD_Response* r =
        MHD_create_response_from_buffer_with_free_callback_cls(held->size(), held->data(), &releaseString, held);
    if (!r) {
        delete held;
        return MHD_NO;
    }
    MHD_add_response_header(r, "Content-Type", "application/json");
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result queueJson(MHD_Connection* c, unsigned status, std::string body)
{
    return queueBuffer(c, status, new std::string(std::move(body)));
}

// A large reply in up to three pieces sent with one gather write: its packet goes out from where it
// lies.
MHD_Result queueReply(MHD_Connection* c, rpc::Dispatcher::Reply&& reply)
{
    const unsigned status = static_cast<unsigned>(reply.httpStatus);
    if (reply.body.packet.type() != core::Value::Type::Packet) {
        auto* whole = new std::string(std::move(reply.body.head));
        whole->append(reply.body.tail);
        return queueBuffer(c, status, whole);
    }
    if (reply.body.size() <= kJoinUpTo)
        return queueBuffer(c, status, new std::string(reply.body.joined()));
    auto* held = new HeldResponse{std::move(reply.body)};
    MHD_IoVec iov[3];
    unsigned n = 0;
    iov[n++] = {held->parts.head.data(), held->parts.head.size()};
    const std::string& packet = held->parts.packet.packetJson();
    iov[n++] = {packet.data(), packet.size()};
    if (!held->parts.tail.empty())
        iov[n++] = {held->parts.tail.data(), held->parts.tail.size()};
    MHD_Response* r = MHD_create_response_from_iovec(iov, n, &releaseHeld, held);
    if (!r) {
        delete held;
        return MHD_NO;
    }
    MHD_add_response_header(r, "Content-Type", "application/json");
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

std::string errorBody(int code, const QString& text)
{
    return rpc::wire::encodeError({}, code, text);
}

std::string readFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        throw core::Error(QStringLiteral("Não foi possível ler %1.").arg(QString::fromStdString(path)));
    return f.readAll().toStdString();
}

} // namespace

// HTTP is libmicrohttpd's: a pool of threads, each polling its connections with epoll, answering with
// one gather write per response; keep-alive has no cap on requests and idle connections cost no
// thread. Calls run on the pool threads, each with its own database connection.
struct AppServer::Impl {
    explicit Impl(ServeOptions o)
        : options(std::move(o)), pool(options.dbUrl), auth(options.tokenLifetime, options.authCache), rdm(pool),
          log(options.log)
    {
    }
    ~Impl()
    {
        if (daemon)
            MHD_stop_daemon(daemon);
    }

    ServeOptions options;
    ConnectionPool pool;
    AuthService auth;
    RdmAvaliacao rdm;
    rpc::Dispatcher dispatcher;
    LineSink log;
    std::unique_ptr<LineSink> record;
    std::string tlsKey, tlsCert;
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    std::atomic<int> inFlight{0};
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopRequested = false;

    void registerAuth();
    void configureRecord();
    MHD_Result respond(MHD_Connection* c, const char* url, const char* method, RequestState& st);

    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                                const char* upload, std::size_t* uploadSize, void** state);
    static void onCompleted(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode);
    static void onConnection(void*, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code);
};

MHD_Result AppServer::Impl::onRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                                      const char* upload, std::size_t* uploadSize, void** state)
{
    auto* d = static_cast<Impl*>(cls);
    // No exception may reach libmicrohttpd's C frames.
    try {
        if (!*state) {
            auto* st = new RequestState;
            *state = st;
            ++d->inFlight;
            const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (length && std::strtoull(length, nullptr, 10) > kMaxBody)
                st->tooLarge = true;
            return MHD_YES;
        }
        auto* st = static_cast<RequestState*>(*state);
        if (*uploadSize) {
            if (!st->tooLarge && st->body.size() + *uploadSize > kMaxBody) {
                st->tooLarge = true;
                std::string().swap(st->body);
            }
            if (!st->tooLarge)
                st->body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        return d->respond(c, url, method, *st);
    } catch (const std::exception& e) {
        d->log.write(eventLine("fault", "detail", e.what()));
    } catch (...) {
        d->log.write(eventLine("fault", "detail", "unknown"));
    }
    try {
        return queueJson(c, 500, errorBody(rpc::wire::kInternalError, QStringLiteral("Erro interno do servidor de aplicação.")));
    } catch (...) {
        return MHD_NO;
    }
}

void AppServer::Impl::onCompleted(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    auto* st = static_cast<RequestState*>(*state);
    if (!st)
        return;
    delete st;
    *state = nullptr;
    --static_cast<Impl*>(cls)->inFlight;
}

void AppServer::Impl::onConnection(void*, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code)
{
    if (code != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    // Without it every answer waits for the peer's delayed acknowledgement.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) {
        const int one = 1;
        ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

MHD_Result AppServer::Impl::respond(MHD_Connection* c, const char* url, const char* method, RequestState& st)
{
    const std::string_view path(url);
    const std::string_view verb(method);
    if (st.tooLarge)
        return queueJson(c, 413, errorBody(rpc::wire::kInvalidRequest, QStringLiteral("Requisição grande demais.")));
    if (path == "/health" && verb == "GET") {
        try {
            pool.local().scalarInt("SELECT 1");
            return queueJson(c, 200, "{\"status\":\"ok\"}");
        } catch (const std::exception&) {
            return queueJson(c, 503, "{\"status\":\"database unavailable\"}");
        }
    }
    constexpr std::string_view prefix = "/rpc/";
    if (verb != "POST" || !path.starts_with(prefix) || path.size() == prefix.size() ||
        path.find('/', prefix.size()) != std::string_view::npos)
        return queueJson(c, 404, errorBody(rpc::wire::kMethodNotFound, QStringLiteral("Recurso desconhecido.")));

    const auto started = std::chrono::steady_clock::now();
    const std::string object(path.substr(prefix.size()));
    const char* authorization = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    rpc::Dispatcher::Reply reply =
        dispatcher.handle(QString::fromStdString(object), st.body, authorization ? authorization : "");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (log.enabled())
        log.write(logLine(object, reply, ms));
    return queueReply(c, std::move(reply));
}

void AppServer::Impl::registerAuth()
{
    using P = rpc::Dispatcher::Param;
    dispatcher.add(
        QStringLiteral("Auth"), QStringLiteral("Login"), {P::Text, P::Text},
        [this](rpc::CallContext& ctx, const std::vector<core::Value>& p) {
            const LoginGrant grant = auth.login(pool.local(), p[0].asText(), p[1].asText());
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
        Session s;
        try {
            s = auth.validate(pool.local(), ctx.token);
        } catch (const DbError&) {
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
    std::FILE* f = std::fopen(options.recordFile.c_str(), "a");
    if (!f)
        throw core::Error(QStringLiteral("Não foi possível abrir o arquivo de registro %1.")
                              .arg(QString::fromStdString(options.recordFile)));
    record = std::make_unique<LineSink>(f, true);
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

AppServer::AppServer(ServeOptions options) : d(std::make_unique<Impl>(std::move(options)))
{
    d->rdm.registerIn(d->dispatcher);
    d->registerAuth();
}

AppServer::~AppServer() = default;

int AppServer::bind()
{
    const ServeOptions& o = d->options;
    const bool tls = !o.tlsCert.empty() || !o.tlsKey.empty();
    if (tls && (o.tlsCert.empty() || o.tlsKey.empty()))
        throw core::Error(QStringLiteral("TLS pede --tls-cert e --tls-key juntos."));
    if (!tls && !o.insecure && !isLoopbackHost(o.host))
        throw core::Error(QStringLiteral("Recusado: escutar em %1 (fora da máquina local) exige --tls-cert e "
                                         "--tls-key, ou --insecure.")
                              .arg(QString::fromStdString(o.host)));

    // The database must be there and hold the schema this server knows.
    try {
        const int version = Schema::currentVersion(d->pool.local());
        if (version == 0)
            throw core::Error(QStringLiteral("O banco %1 não tem o esquema; execute qrv-server init.")
                                  .arg(QString::fromStdString(redactedUrl(o.dbUrl))));
        if (version != Schema::latestVersion())
            throw core::Error(QStringLiteral("O banco está na versão %1 do esquema e este servidor usa a %2; execute "
                                             "qrv-server init com a versão certa.")
                                  .arg(version)
                                  .arg(Schema::latestVersion()));
    } catch (const DbError& e) {
        throw core::Error(QString::fromStdString(e.what()));
    }
    d->configureRecord();

    const std::string host = o.host.starts_with('[') ? o.host.substr(1, o.host.size() - 2) : o.host;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(o.port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw core::Error(QStringLiteral("Endereço inválido em --listen: %1.").arg(QString::fromStdString(o.host)));
    sockaddr_storage addr{};
    std::memcpy(&addr, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
    if (v6)
        flags |= MHD_USE_IPv6;
    if (tls) {
        flags |= MHD_USE_TLS;
        d->tlsCert = readFile(o.tlsCert);
        d->tlsKey = readFile(o.tlsKey);
    }
    const unsigned threads =
        o.threads > 0 ? static_cast<unsigned>(o.threads) : std::max(8u, std::thread::hardware_concurrency());
    MHD_OptionItem tlsOptions[] = {
        {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(d->tlsCert.c_str())},
        {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(d->tlsKey.c_str())},
        {MHD_OPTION_END, 0, nullptr}};
    d->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::onRequest, d.get(), MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, d.get(), MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection,
        nullptr, MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_ARRAY, tlsOptions, MHD_OPTION_END);
    if (!d->daemon) {
        if (tls)
            throw core::Error(QStringLiteral("Não foi possível escutar em %1:%2 com TLS (certificado, chave ou "
                                             "endereço inválidos).")
                                  .arg(QString::fromStdString(o.host))
                                  .arg(o.port));
        throw core::Error(QStringLiteral("Não foi possível escutar em %1:%2 (endereço em uso ou inválido).")
                              .arg(QString::fromStdString(o.host))
                              .arg(o.port));
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d->daemon, MHD_DAEMON_INFO_BIND_PORT);
    d->port = info ? info->port : o.port;
    d->log.write(eventLine("listening", "address", o.host + ":" + std::to_string(d->port)));
    return d->port;
}

void AppServer::run()
{
    {
        std::unique_lock lock(d->stopMutex);
        d->stopped.wait(lock, [this] { return d->stopRequested; });
    }
    // Calls in flight write their answers; then every connection, idle ones too, is closed.
    waitIdle(std::chrono::seconds(60));
    if (d->daemon) {
        MHD_stop_daemon(d->daemon);
        d->daemon = nullptr;
    }
}

void AppServer::stop()
{
    std::lock_guard lock(d->stopMutex);
    if (d->stopRequested)
        return;
    d->stopRequested = true;
    if (d->daemon) {
        const int listener = MHD_quiesce_daemon(d->daemon); // no new connections from here on
        if (listener >= 0)
            ::close(listener);
    }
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
    d->log.write(eventLine(event, {}, {}));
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
