/*
 * Assembles the server from its options and runs it from start to shutdown. bind checks options
 * and database, starts the HTTP layer and only then opens the listener; run sleeps until stop is
 * called, then waits for open work. The HTTP layer calls back into Impl, which sends calls to the
 * dispatcher and tokens and logins to auth, and turns a successful answer into a refusal when the
 * database file guard is no longer intact. run, drain and stop share one mutex, condition variable
 * and flag, so a stop also cuts a drain short.
 */
#include "server/app_server.h"

#include "core/errors.h"
#include "rpc/dispatcher.h"
#include "rpc/wire.h"
#include "server/auth/auth_rpc.h"
#include "server/db/connection_pool.h"
#include "server/db/db_failure.h"
#include "server/db/db_file_guard.h"
#include "server/http/http_application.h"
#include "server/http/http_server.h"
#include "server/http/listen_address.h"
#include "server/log/call_record.h"
#include "server/log/log_line.h"
#include "server/log/log_sink.h"
#include "server/metrics/call_metrics.h"
#include "server/metrics/metrics_access.h"
#include "server/metrics/metrics_page.h"
#include "server/metrics/server_events.h"
#include "server/rdm/historico.h"
#include "server/rdm/rdm_avaliacao.h"
#include "server/schema.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qrv::server {
namespace {

// Descriptors kept apart from connections: database, log, record, pipes.
constexpr rlim_t kReservedFds = 256;

// Loads the TLS certificate and key for bind. A file that cannot be opened throws, which ends bind
// before the HTTP layer is built.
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
    // A process may raise its soft limit up to the hard one without privileges. The limit is read
    // back afterwards, so a refused setrlimit still returns the value really in force.
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
        ::getrlimit(RLIMIT_NOFILE, &r);
    }
    return r.rlim_cur;
}

// events goes in as a bare pointer. Impl declares it ahead of auth, so it is built before auth and
// destroyed after it.
AuthRpc::Options authOptions(const ServeOptions& o, ServerEvents* events)
{
    AuthRpc::Options a;
    a.events = events;
    a.tokenLifetime = o.tokenLifetime;
    a.cacheFor = o.authCache;
    a.threads = o.loginThreads;
    a.freeFailures = o.freeLoginFailures;
    return a;
}

// Besides the HTTP threads, each login thread and the control thread hold a database connection.
unsigned httpThreads(const ServeOptions& o)
{
    // With 4 login threads others is 5. A limit of 20 connections and no thread count then gives
    // 15 HTTP threads, while a limit of 5 is refused, since one more is needed for the calls.
    const int others = static_cast<int>(o.loginThreads) + 1;
    if (o.dbConnections > 0) {
        if (o.dbConnections <= others)
            throw core::Error(
                QStringLiteral("--db-connections %1 não basta: são pelo menos %2 (uma por linha de "
                               "entrada no sistema, uma de controle e uma para as chamadas).")
                    .arg(o.dbConnections)
                    .arg(others + 1));
        // An explicit thread count has to fit the limit: with others at 5 and 20 connections, 15
        // threads just fit and 16 would need 21.
        if (o.threads > 0 && o.threads + others > o.dbConnections)
            throw core::Error(
                QStringLiteral("--threads %1 pede %2 conexões ao banco, mais que --db-connections %3.")
                    .arg(o.threads)
                    .arg(o.threads + others)
                    .arg(o.dbConnections));
        if (o.threads <= 0)
            return static_cast<unsigned>(o.dbConnections - others);
    }
    // hardware_concurrency may return 0 when the count is unknown; the maximum still gives 8
    // threads then.
    return o.threads > 0 ? static_cast<unsigned>(o.threads)
                         : std::max(8u, std::thread::hardware_concurrency());
}

// Each trusted proxy's address in the gate's form; a text that is no IP address is refused.
std::vector<std::string> proxyKeys(const std::vector<std::string>& texts)
{
    std::vector<std::string> keys;
    for (const std::string& t : texts) {
        in_addr v4{};
        in6_addr v6{};
        // A key is the address's raw bytes in network order, 4 for IPv4 and 16 for IPv6, so two
        // spellings of one IPv6 address give the same key. The length is passed explicitly because
        // the bytes may include zeros.
        if (::inet_pton(AF_INET, t.c_str(), &v4) == 1)
            keys.emplace_back(reinterpret_cast<const char*>(&v4), sizeof v4);
        else if (::inet_pton(AF_INET6, t.c_str(), &v6) == 1)
            keys.emplace_back(reinterpret_cast<const char*>(&v6), sizeof v6);
        else
            throw core::Error(QStringLiteral("--trusted-proxy: \"%1\" não é um endereço IP.")
                                  .arg(QString::fromStdString(t)));
    }
    return keys;
}

// What a SIGHUP may change on a running server. The request deadline is not among them: the
// HTTP layer's idle timeout and the gate's first-line deadline are fixed when they start.
struct LiveSettings {
    int maxConnectionsPerPeer = 256;
    MetricsAccess metricsAccess;
};

// Throws core::Error when metrics-allow names something that is not an address or a network.
LiveSettings liveSettings(const ServeOptions& o)
{
    return {o.maxConnectionsPerPeer, MetricsAccess::parse(o.metricsAllow)};
}

// The settings, by their names in the settings file, that differ and only take effect on a start.
std::string restartOnlyChanges(const ServeOptions& started, const ServeOptions& now)
{
    // Only names and flags are kept, so the log line built from them cannot show a database URL.
    // The comparison is with the options the process started with, not with the last reload, so a
    // pending change is named again on each reload until the restart.
    const std::pair<const char*, bool> settings[] = {
        {"db", started.dbUrl != now.dbUrl},
        {"listen", started.host != now.host || started.port != now.port},
        {"threads", started.threads != now.threads},
        {"tls-cert", started.tlsCert != now.tlsCert},
        {"tls-key", started.tlsKey != now.tlsKey},
        {"insecure", started.insecure != now.insecure},
        {"token-hours", started.tokenLifetime != now.tokenLifetime},
        {"idempotency-hours", started.idempotencyRetention != now.idempotencyRetention},
        {"record", started.recordFile != now.recordFile},
        {"log", started.logFile != now.logFile},
        {"max-memory", started.maxCallMemory != now.maxCallMemory},
        {"max-keys-per-operator", started.maxKeysPerOperator != now.maxKeysPerOperator},
        {"request-timeout", started.requestDeadline != now.requestDeadline},
        {"trusted-proxy", started.trustedProxies != now.trustedProxies},
        {"drain-seconds", started.drainPeriod != now.drainPeriod},
        {"db-connections", started.dbConnections != now.dbConnections},
    };
    std::string out;
    // Names come out in table order: changes to log and threads give "threads, log".
    for (const auto& [name, changed] : settings)
        if (changed)
            out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

// Throws core::Error when the threads do not fit the connections or a proxy is no IP address. The
// certificate, key, metrics and events are left for bind to fill in.
HttpServer::Options httpOptions(const ServeOptions& o)
{
    HttpServer::Options h;
    h.threads = httpThreads(o);
    h.trustedProxies = proxyKeys(o.trustedProxies);
    h.requestDeadline = o.requestDeadline;
    h.maxCallMemory = o.maxCallMemory;
    h.maxConnectionsPerPeer = o.maxConnectionsPerPeer;
    return h;
}

} // namespace

// The server's assembly: the store, the server objects on one dispatcher, the log, and the HTTP
// layer in front of them.
struct AppServer::Impl final : HttpApplication {
    explicit Impl(ServeOptions o)
        : options(std::move(o)), pool(options.dbUrl),
          log(options.logFile.empty() ? std::make_unique<LogSink>(options.log)
                                      : std::make_unique<LogSink>(options.logFile)),
          rdm(pool, options.idempotencyRetention, options.maxKeysPerOperator),
          auth(pool, authOptions(options, &events), [this] { refuseIfStoreGone(); })
    {
        rdm.registerIn(dispatcher);
        Historico::registerIn(dispatcher, pool);
        auth.registerIn(dispatcher);
        // Built after the three registrations, because its rows come from the dispatcher's method
        // list.
        calls = std::make_unique<CallMetrics>(dispatcher.methods());
    }

    // Must stay the first member: pool, log, rdm and auth are initialised from it, and members are
    // built in declaration order. reload leaves it unchanged.
    ServeOptions options;
    ConnectionPool pool;
    std::unique_ptr<LogSink> log;
    rpc::Dispatcher dispatcher;
    ServerEvents events;
    std::unique_ptr<CallMetrics> calls;    // a row per method registered
    mutable std::mutex metricsAccessMutex; // a SIGHUP replaces it; read on /metrics only
    MetricsAccess metricsAccess;
    RdmAvaliacao rdm;
    AuthRpc auth; // after what its logins call: its threads end first
    std::unique_ptr<CallRecord> record;
    std::unique_ptr<DbFileGuard> guard;
    std::unique_ptr<HttpServer> http; // last: its threads stop before what they call goes
    // Stays 0 until bind has its listener.
    int port = 0;
    // stop sets the flag under this mutex. run and drain wait with the flag as predicate, so a
    // stop that comes before the wait is not lost.
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopRequested = false;

    // Handed to auth as a callback. guard is null until bind creates it, and until then this
    // returns without checking.
    void refuseIfStoreGone() const
    {
        if (guard && !guard->intact())
            throw core::Error(DbFileGuard::text());
    }
    void checkDatabase() const;

    bool knowsObject(const QString& object) const override { return dispatcher.hasObject(object); }
    // Picks out the auth object's calls by name; runAside passes their jobs to auth, whose threads
    // are counted apart from the HTTP ones.
    bool runsAside(const QString& object) const override
    {
        return object == QLatin1String(AuthRpc::kObjectName);
    }
    bool runAside(std::function<void()> job) override { return auth.runAside(std::move(job)); }
    std::any checkToken(std::string_view token) override { return auth.checkToken(token); }
    Answer call(const rpc::InboundCall& in) override;
    bool healthy() override;
    bool mayReadMetrics(std::string_view peer) const override
    {
        // reload may replace the list while a request is reading it, so both take this lock.
        std::lock_guard lock(metricsAccessMutex);
        return metricsAccess.allows(peer);
    }
    std::string metricsText() override;
};

HttpApplication::Answer AppServer::Impl::call(const rpc::InboundCall& in)
{
    // The call runs first and the guard is asked afterwards, so a file lost while the call was
    // running is caught too; a check made only before the dispatch would miss it.
    Answer answer{dispatcher.handle(in), {}};
    rpc::Dispatcher::Reply& reply = answer.reply;
    // Nothing is acknowledged that went to a database file no longer there.
    if (reply.ok && guard && !guard->intact()) {
        // The reply's own fields are changed along with its body, so code that reads them sees the
        // same refusal as the client.
        reply.ok = false;
        reply.error = DbFileGuard::text();
        rpc::Result refused;
        refused.ok = false;
        refused.error = reply.error;
        // The refusal has to carry the caller's id, which is decoded again from the request. If
        // that fails the id stays empty and the refusal is still sent.
        std::string id;
        try {
            id = rpc::wire::decodeRequest(in.body).id;
        } catch (const std::exception&) {
        }
        reply.body = rpc::wire::encodeResult(id, refused);
    }
    // Asked on the thread that ran the call, and after the dispatch: takeCause is given nothing
    // that names the call.
    answer.cause = DbFailure::takeCause();
    return answer;
}

bool AppServer::Impl::healthy()
{
    // The guard comes first because an open SQLite connection can go on answering queries after
    // its file was deleted, so the query alone could report a lost database as healthy. Any
    // standard exception, from connecting or from the query, becomes false.
    try {
        if (guard && !guard->intact())
            return false;
        pool.local().scalarInt("SELECT 1");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string AppServer::Impl::metricsText()
{
    MetricsPage::Readings r;
    if (http)
        http->readings(r);
    r.loginsQueued = auth.loginsQueued();
    // The time measured covers the whole health check, guard included, not the query alone.
    const auto started = std::chrono::steady_clock::now();
    r.databaseUp = healthy();
    r.databaseCheckSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Read after the health check, so a connection that the check opened, or failed to open, is
    // already counted.
    r.databaseConnections = pool.opened();
    r.databaseOpenFailures = pool.openFailures();
    // Each HTTP and login thread keeps one, and so does the thread that checked the schema at start.
    r.databaseConnectionsMax = httpOptions(options).threads + options.loginThreads + 1;
    return MetricsPage::text(*calls, events, r);
}

// The database must be there and hold the schema this server knows; serve never creates one.
void AppServer::Impl::checkDatabase() const
{
    // SQLite may create a missing file on opening it, so existence is tested before a connection
    // is asked for. The 7 skips the "sqlite:" prefix.
    if (options.dbUrl.starts_with("sqlite:") &&
        !QFile::exists(QString::fromStdString(options.dbUrl.substr(7))))
        throw core::Error(QStringLiteral("O banco %1 não existe; execute qrv-server init.")
                              .arg(QString::fromStdString(options.dbUrl)));
    try {
        // Version 0 means there is no schema, and is refused rather than filled in. If the latest
        // version were 5, a database at 3 would be upgraded, one at 5 accepted and one at 6
        // refused. The cast is there because this method is const and a connection is taken from
        // the pool.
        const int version = Schema::currentVersion(const_cast<ConnectionPool&>(pool).local());
        if (version == 0)
            throw core::Error(QStringLiteral("O banco %1 não tem o esquema; execute qrv-server init.")
                                  .arg(QString::fromStdString(redactedUrl(options.dbUrl))));
        // An earlier version is brought up to this one (in one transaction; instances over one
        // PostgreSQL database take turns); a later one is never touched.
        if (version < Schema::latestVersion())
            Schema::upgrade(const_cast<ConnectionPool&>(pool).local());
        else if (version > Schema::latestVersion())
            throw core::Error(
                QStringLiteral("O banco está na versão %1 do esquema e este servidor usa a %2; use um "
                               "qrv-server desta versão ou mais novo.")
                    .arg(version)
                    .arg(Schema::latestVersion()));
    } catch (const DbError& e) {
        // Turned into core::Error, the type bind's own checks throw, so the caller can report both
        // in the same way.
        throw core::Error(QString::fromStdString(e.what()));
    }
}

AppServer::AppServer(ServeOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

// Defaulted here, where Impl is complete, because deleting it needs the full type.
AppServer::~AppServer() = default;

int AppServer::bind()
{
    const ServeOptions& o = d->options;
    // Either option alone counts as asking for TLS, so a certificate without its key is refused
    // below instead of being served without encryption.
    const bool tls = !o.tlsCert.empty() || !o.tlsKey.empty();
    if (tls && (o.tlsCert.empty() || o.tlsKey.empty()))
        throw core::Error(QStringLiteral("TLS pede --tls-cert e --tls-key juntos."));
    HttpServer::Options http = httpOptions(o); // its checks before anything is opened
    // Decided on the address the name resolves to, which is the one bound.
    const std::vector<ListenAddress> addresses = ListenAddress::resolve(o.host, o.port);
    // Only the first resolved address is used, both for the loopback check and for listening.
    const ListenAddress& address = addresses.front();
    if (!tls && !o.insecure && !address.isLoopback())
        throw core::Error(
            QStringLiteral("Recusado: escutar em %1 (%2, fora da máquina local) exige --tls-cert e "
                           "--tls-key, ou --insecure.")
                .arg(QString::fromStdString(o.host), QString::fromStdString(address.text())));

    // Set without the lock, since the HTTP layer that reads it does not exist yet. A malformed
    // list throws here, before the database is checked.
    d->metricsAccess = liveSettings(o).metricsAccess;
    d->checkDatabase();
    // Created after checkDatabase, when the database is known to be there with the current schema.
    d->guard = std::make_unique<DbFileGuard>(o.dbUrl);
    if (!o.recordFile.empty()) {
        // Attached before the HTTP layer starts, so no call can arrive ahead of the record.
        d->record = std::make_unique<CallRecord>(o.recordFile);
        d->record->attachTo(d->dispatcher);
    }

    const rlim_t fds = raiseDescriptorLimit();
    // Above 512 descriptors 256 are held back, so 1024 leaves 768 for connections. At 512 or fewer
    // the split is in half: 300 gives 150, where subtracting would leave just 44.
    const rlim_t connections = fds > 2 * kReservedFds ? fds - kReservedFds : fds / 2;
    // Both are lent, not handed over: they belong to Impl and are destroyed after http.
    http.calls = d->calls.get();
    http.events = &d->events;
    if (tls) {
        http.tlsCert = readFile(o.tlsCert);
        http.tlsKey = readFile(o.tlsKey);
    }
    // Impl is itself the application the HTTP layer calls back. The options are moved from, so
    // nothing below may read them.
    d->http = std::make_unique<HttpServer>(*d, *d->log, std::move(http));
    if (!d->http->start(static_cast<int>(connections))) {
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
        // Replaces the lower-level error with one naming the host and port from the options.
        throw core::Error(QStringLiteral("Não foi possível escutar em %1:%2 (endereço em uso ou inválido).")
                              .arg(QString::fromStdString(o.host))
                              .arg(o.port));
    }
    // Read back from the listener because the options may ask for port 0, for which the system
    // picks a port. The log line and the return value then show the real one.
    d->port = address.boundPort(listener);
    d->http->serve(listener);
    d->log->write(eventLogLine("listening", "address", o.host + ":" + std::to_string(d->port)));
    return d->port;
}

void AppServer::run()
{
    {
        // Returns at once if stop has already run. The lock ends with this block, so the long
        // waits below do not hold it and a second stop is not blocked.
        std::unique_lock lock(d->stopMutex);
        d->stopped.wait(lock, [this] { return d->stopRequested; });
    }
    // Calls in flight (logins too) write their answers, and requests begun arrive whole and are
    // answered (each answer closing its connection); then the idle connections are closed.
    waitIdle(std::chrono::seconds(60));
    // Requests still arriving are given the request deadline to finish.
    if (d->http)
        d->http->waitNoRequestOpen(d->options.requestDeadline);
    // Waits again because a request that finished arriving during the previous wait may have
    // started a call after the first waitIdle returned.
    waitIdle(std::chrono::seconds(60));
    // Reached even when a wait ran out, since their results are not looked at; a stuck call
    // therefore does not stop the shutdown from going on.
    if (d->http)
        d->http->stop();
    // Record and log are flushed after the HTTP layer has stopped, so what the last calls wrote is
    // included.
    if (d->record)
        d->record->flush();
    d->log->flush();
}

void AppServer::stop()
{
    // Taking a mutex is not allowed inside a signal handler, so this has to be called from an
    // ordinary thread. A repeated call changes nothing.
    std::lock_guard lock(d->stopMutex);
    if (d->stopRequested)
        return;
    d->stopRequested = true;
    if (d->http) {
        d->http->stopAccepting(); // no new connections from here on
        d->http->closeAfterAnswers();
    }
    // Wakes all waiters, as drain may be waiting on one thread while run waits on another.
    d->stopped.notify_all();
}

void AppServer::drain()
{
    // A period of zero or less turns draining off.
    if (!d->http || d->options.drainPeriod.count() <= 0)
        return;
    d->http->setDraining(true);
    d->log->write(eventLogLine("draining", "ms", std::to_string(d->options.drainPeriod.count())));
    // Flushed before the wait, so the line can be read while the drain is still going on.
    d->log->flush();
    std::unique_lock lock(d->stopMutex);
    // Ends at the full period or as soon as stop is called. It does not stop the server; the
    // caller still has to call stop.
    d->stopped.wait_for(lock, d->options.drainPeriod, [this] { return d->stopRequested; });
}

bool AppServer::waitIdle(std::chrono::milliseconds timeout)
{
    // Without an HTTP layer there is nothing to wait for, which counts as idle.
    return !d->http || d->http->waitIdle(timeout);
}

void AppServer::logEvent(const char* event)
{
    d->log->write(eventLogLine(event));
    d->log->flush();
}

bool AppServer::reopenLog()
{
    const bool ok = d->log->reopen();
    // Written after the attempt, so on success the line lands in the reopened log.
    d->log->write(eventLogLine(ok ? "log reopened" : "log reopen failed"));
    return ok;
}

void AppServer::reload(const std::function<ServeOptions()>& readSettings)
{
    // Everything is read and parsed into locals first, so a core::Error from either step leaves
    // both running settings as they were.
    ServeOptions fresh;
    LiveSettings live;
    try {
        fresh = readSettings();
        live = liveSettings(fresh);
    } catch (const core::Error& e) {
        // The usage text that follows a command line's error says nothing here.
        const QString why = e.text().section(QStringLiteral("\n\n"), 0, 0);
        d->log->write(eventLogLine("settings reload failed", "detail", why.toStdString()));
        d->log->flush();
        return;
    }
    {
        // Held just for the swap; the parsing was done before, so readers of the metrics list wait
        // only briefly.
        std::lock_guard lock(d->metricsAccessMutex);
        d->metricsAccess = std::move(live.metricsAccess);
    }
    if (d->http)
        d->http->setMaxConnectionsPerPeer(live.maxConnectionsPerPeer);
    std::string detail = "applied: max-per-peer=" + std::to_string(live.maxConnectionsPerPeer) +
                         ", metrics-allow=" + fresh.metricsAllow;
    // A new limit of 100 with a changed thread count gives "applied: max-per-peer=100,
    // metrics-allow=...; ignored until a restart: threads".
    if (const std::string ignored = restartOnlyChanges(d->options, fresh); !ignored.empty())
        detail += "; ignored until a restart: " + ignored;
    d->log->write(eventLogLine("settings reloaded", "detail", detail));
    d->log->flush();
}

int AppServer::port() const
{
    return d->port;
}

bool AppServer::isRunning() const
{
    // Turns false as soon as stop is called, even while run is still waiting for the last answers.
    return d->http && d->http->isRunning() && !d->stopRequested;
}

} // namespace qrv::server
