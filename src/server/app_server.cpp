#include "app_server.h"

#include "auth_service.h"
#include "connection_pool.h"
#include "core/errors.h"
#include "rdm_avaliacao.h"
#include "rpc/dispatcher.h"
#include "rpc/json_out.h"
#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"
#include "schema.h"

#include <QDateTime>
#include <httplib.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace qrv::server {
namespace {

constexpr std::size_t kMaxBody = 64u * 1024 * 1024;
// Above this a packet goes out from where it lies instead of being joined to its envelope.
constexpr std::size_t kStreamFrom = 64u * 1024;

std::string nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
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

std::string logLine(const std::string& object, const rpc::Dispatcher::Reply& r, double ms)
{
    std::string out;
    rpc::StringOut os(out);
    rpc::JsonWriter w(os);
    w.StartObject();
    w.Key("time");
    const std::string t = nowUtc();
    w.String(t.c_str());
    w.Key("operator");
    rpc::writeText(w, r.operatorCode);
    w.Key("object");
    w.String(object.c_str());
    w.Key("method");
    rpc::writeText(w, r.method);
    w.Key("ms");
    w.Double(std::round(ms * 1000.0) / 1000.0);
    w.Key("status");
    w.Int(r.httpStatus);
    w.Key("ok");
    w.Bool(r.ok);
    if (!r.ok) {
        w.Key("error");
        rpc::writeText(w, r.error);
    }
    w.EndObject();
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

void sendReply(httplib::Response& res, rpc::Dispatcher::Reply&& reply)
{
    res.status = reply.httpStatus;
    rpc::wire::EncodedResponse& body = reply.body;
    if (body.packet.type() == core::Value::Type::Packet && body.packet.packetJson().size() >= kStreamFrom) {
        auto parts = std::make_shared<rpc::wire::EncodedResponse>(std::move(body));
        const std::size_t total = parts->size();
        res.set_content_provider(total, "application/json",
                                 [parts](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // Pieces in order: head, packet, tail; write from offset to the end.
                                     const std::string& packet = parts->packet.packetJson();
                                     const std::string_view pieces[] = {parts->head, packet, parts->tail};
                                     std::size_t skip = offset;
                                     for (std::string_view piece : pieces) {
                                         if (skip >= piece.size()) {
                                             skip -= piece.size();
                                             continue;
                                         }
                                         piece.remove_prefix(skip);
                                         skip = 0;
                                         if (!sink.write(piece.data(), piece.size()))
                                             return false;
                                     }
                                     return true;
                                 });
        return;
    }
    res.body = body.joined();
    res.set_header("Content-Type", "application/json");
}

} // namespace

bool isLoopbackHost(const std::string& host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

struct AppServer::Impl {
    explicit Impl(ServeOptions o) : options(std::move(o)), pool(options.dbUrl), auth(options.tokenLifetime, options.authCache), rdm(pool),
                                    log(options.log)
    {
    }

    ServeOptions options;
    ConnectionPool pool;
    AuthService auth;
    RdmAvaliacao rdm;
    rpc::Dispatcher dispatcher;
    LineSink log;
    std::unique_ptr<LineSink> record;
    std::unique_ptr<httplib::Server> http;
    int port = 0;
    std::atomic<bool> stopRequested{false};
    std::atomic<int> inFlight{0};

    static thread_local bool t_counted;
    void countIn()
    {
        if (!t_counted) {
            t_counted = true;
            ++inFlight;
        }
    }

    void registerAuth();
    void configure();
};

thread_local bool AppServer::Impl::t_counted = false;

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
            for (const QString& c : grant.session.companies)
                rpc::writeText(w, c);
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

void AppServer::Impl::configure()
{
    if (!options.recordFile.empty()) {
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

    http->set_tcp_nodelay(true);
    http->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    http->set_keep_alive_timeout(5);
    http->set_read_timeout(30, 0);
    http->set_write_timeout(30, 0);
    http->set_payload_max_length(kMaxBody);
    const int threads =
        options.threads > 0 ? options.threads : static_cast<int>(std::max(8u, std::thread::hardware_concurrency()));
    http->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };

    // A call counts as in flight from its handler until its response has been written (the logger
    // runs then, on the same worker thread).
    http->set_logger([this](const httplib::Request&, const httplib::Response&) {
        if (t_counted) {
            t_counted = false;
            --inFlight;
        }
    });
    http->Get("/health", [this](const httplib::Request&, httplib::Response& res) {
        countIn();
        try {
            pool.local().scalarInt("SELECT 1");
            res.set_content("{\"status\":\"ok\"}", "application/json");
        } catch (const std::exception&) {
            res.status = 503;
            res.set_content("{\"status\":\"database unavailable\"}", "application/json");
        }
    });
    http->Post(R"(/rpc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        countIn();
        const auto started = std::chrono::steady_clock::now();
        const std::string object = req.matches[1].str();
        const std::string authorization = req.get_header_value("Authorization");
        rpc::Dispatcher::Reply reply = dispatcher.handle(QString::fromStdString(object), req.body, authorization);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (log.enabled())
            log.write(logLine(object, reply, ms));
        sendReply(res, std::move(reply));
    });
    http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        const QString text = res.status == 413 ? QStringLiteral("Requisição grande demais.")
                                               : QStringLiteral("Recurso desconhecido.");
        const int code = res.status == 404 ? rpc::wire::kMethodNotFound : rpc::wire::kInvalidRequest;
        res.set_content(rpc::wire::encodeError({}, code, text), "application/json");
    });
    http->set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(rpc::wire::encodeError({}, rpc::wire::kInternalError,
                                               QStringLiteral("Erro interno do servidor de aplicação.")),
                        "application/json");
        log.write(eventLine("fault", "detail", "exceção fora do despacho"));
    });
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

    if (tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(o.tlsCert.c_str(), o.tlsKey.c_str());
        if (!ssl->is_valid())
            throw core::Error(QStringLiteral("Certificado ou chave TLS inválidos."));
        d->http = std::move(ssl);
    } else {
        d->http = std::make_unique<httplib::Server>();
    }
    d->configure();

    const std::string host = o.host.starts_with('[') ? o.host.substr(1, o.host.size() - 2) : o.host;
    if (o.port == 0) {
        d->port = d->http->bind_to_any_port(host);
        if (d->port < 0)
            d->port = 0;
    } else if (d->http->bind_to_port(host, o.port)) {
        d->port = o.port;
    }
    if (d->port <= 0)
        throw core::Error(QStringLiteral("Não foi possível escutar em %1:%2 (endereço em uso ou inválido).")
                              .arg(QString::fromStdString(o.host))
                              .arg(o.port));
    d->log.write(eventLine("listening", "address", o.host + ":" + std::to_string(d->port)));
    return d->port;
}

void AppServer::run()
{
    if (d->stopRequested)
        return;
    d->http->listen_after_bind();
}

void AppServer::stop()
{
    d->stopRequested = true;
    if (d->http)
        d->http->stop();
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
    return d->http && d->http->is_running();
}

} // namespace qrv::server
