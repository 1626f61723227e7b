// Benchmarks of the application server, with the ratios that matter printed at the end of one run:
//   GetTeste round trip (5 rows, SQLite) / raw loopback TCP ping-pong        target <= 3
//   GetTeste round trip (5 rows, PostgreSQL) / libpq reading the same rows   target <= 1.2
//   GetCandidato of 100 000 rows / SQLite's own SELECT of them into memory   target <= 2
//   GetAuxFiltro then GetCandidato over 10k, 100k, 1M candidates             linear, < 2 s at 1M
// PostgreSQL runs use QRV_BENCH_PG_URL (or QRV_TEST_PG_URL); without one they are skipped.
// Data sets are generated once into QRV_BENCH_DATA (default: ./bench-data) and reused.
#include "core/value.h"
#include "rpc/dispatcher.h"
#include "rpc/rpc_client.h"
#include "rpc/wire.h"
#include "server/app_server.h"
#include "server/db.h"
#include "server/demo_data.h"
#include "server/connection_pool.h"
#include "server/init_command.h"
#include "server/rdm_avaliacao.h"
#include "server/session.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <thread>

using namespace qrv;
using core::Value;

namespace {

const QString kObject = QStringLiteral("QRV00300.rdmAvaliacao");
const char* const kPassword = "bench-password";
const QDate kToday(2025, 6, 30); // demo data relative to a fixed day: the same rows every run

QString dataDir()
{
    const QString dir = qEnvironmentVariableIsSet("QRV_BENCH_DATA") ? qEnvironmentVariable("QRV_BENCH_DATA")
                                                                     : QStringLiteral("bench-data");
    QDir().mkpath(dir);
    return dir;
}

std::string pgUrl()
{
    QByteArray url = qgetenv("QRV_BENCH_PG_URL");
    if (url.isEmpty())
        url = qgetenv("QRV_TEST_PG_URL");
    return url.toStdString();
}

void initDatabase(const std::string& url)
{
    QString out;
    QTextStream ts(&out);
    server::InitOptions o;
    o.dbUrl = url;
    o.operatorCode = QString::fromLatin1(server::DemoData::kOperator);
    o.operatorName = QStringLiteral("Bench");
    o.companies = {QStringLiteral("01"), QStringLiteral("02")};
    o.password = QString::fromLatin1(kPassword);
    server::InitCommand::run(o, ts);
}

// A demo database of n candidates (SQLite file), made once. Its candidate 000001 gets exactly five
// test results in company 01, for the round-trip benchmarks.
std::string demoSqlite(int n)
{
    const QString path = dataDir() + QStringLiteral("/demo-%1.db").arg(n);
    const std::string url = "sqlite:" + path.toStdString();
    if (QFile::exists(path + QStringLiteral(".ready")))
        return url;
    QFile::remove(path);
    initDatabase(url);
    auto db = server::openDatabase(url);
    server::DemoData::load(*db, n, kToday);
    db->execScript("DELETE FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = '" +
                   server::DemoData::candidateCode(1, n) + "'");
    for (int t = 1; t <= 5; ++t)
        db->execScript("INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, NRNTTESTCAND, DSOBTESTCAND,"
                       " CDSITUCAND, CDOPERADOR, DSGRAUQUALIFIC) VALUES ('01', '" +
                       server::DemoData::candidateCode(1, n) + "', '00" + std::to_string(t) + "', '2025-0" +
                       std::to_string(t) + "-10', '8', 'Observação do teste.', '02', 'DEMO', 'Bom')");
    db->execScript("ANALYZE");
    QFile ready(path + QStringLiteral(".ready"));
    ready.open(QIODevice::WriteOnly);
    return url;
}

// The same small data set in a PostgreSQL schema of its own.
std::string demoPostgres()
{
    const std::string base = pgUrl();
    const std::string schema = "qrv_bench";
    const std::string url = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
    auto admin = server::openDatabase(base);
    admin->execScript("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
    initDatabase(url);
    auto db = server::openDatabase(url);
    server::DemoData::load(*db, 2000, kToday);
    db->execScript("DELETE FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = '000001'");
    for (int t = 1; t <= 5; ++t)
        db->execScript("INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, NRNTTESTCAND, DSOBTESTCAND,"
                       " CDSITUCAND, CDOPERADOR, DSGRAUQUALIFIC) VALUES ('01', '000001', '00" +
                       std::to_string(t) + "', '2025-0" + std::to_string(t) +
                       "-10', '8', 'Observação do teste.', '02', 'DEMO', 'Bom')");
    db->execScript("ANALYZE");
    return url;
}

// An application server in this process, logging to /dev/null (the cost of the log line stays in).
class LocalServer {
public:
    explicit LocalServer(const std::string& url)
    {
        m_log = std::fopen("/dev/null", "w");
        server::ServeOptions o;
        o.dbUrl = url;
        o.port = 0;
        o.log = m_log;
        m_server = std::make_unique<server::AppServer>(o);
        m_port = m_server->bind();
        m_thread = std::thread([this] { m_server->run(); });
    }
    ~LocalServer()
    {
        m_server->stop();
        m_thread.join();
        std::fclose(m_log);
    }
    std::unique_ptr<rpc::RpcClient> client()
    {
        auto c = std::make_unique<rpc::RpcClient>(QStringLiteral("127.0.0.1"), m_port, 60000);
        c->login(QString::fromLatin1(server::DemoData::kOperator), QString::fromLatin1(kPassword));
        return c;
    }

private:
    std::FILE* m_log;
    std::unique_ptr<server::AppServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

LocalServer& serverFor(const std::string& url)
{
    static std::map<std::string, std::unique_ptr<LocalServer>> servers;
    auto& s = servers[url];
    if (!s)
        s = std::make_unique<LocalServer>(url);
    return *s;
}

std::vector<Value> getTesteArgs(const std::string& candidate)
{
    return {Value::text(QStringLiteral("01"), true), Value::text(QString::fromStdString(candidate))};
}

void roundTrip(benchmark::State& state, const std::string& url, const std::string& candidate)
{
    auto client = serverFor(url).client();
    const auto args = getTesteArgs(candidate);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const rpc::Result r = client->call(kObject, QStringLiteral("GetTeste"), args);
        bytes = r.data.packetJson().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["packet_bytes"] = static_cast<double>(bytes);
}

// ---- raw TCP ping-pong on loopback: the floor of any request/response ----

int connectedPair(int& serverSide)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    serverSide = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(serverSide, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client;
}

bool readExactly(int fd, char* buf, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void BM_TcpPingPong(benchmark::State& state)
{
    const std::size_t request = static_cast<std::size_t>(state.range(0));
    const std::size_t response = static_cast<std::size_t>(state.range(1));
    int serverSide = -1;
    const int client = connectedPair(serverSide);
    std::thread echo([&] {
        std::vector<char> in(request), out(response, 'x');
        while (readExactly(serverSide, in.data(), request))
            if (::write(serverSide, out.data(), response) != static_cast<ssize_t>(response))
                break;
    });
    std::vector<char> out(request, 'y'), in(response);
    for (auto _ : state) {
        if (::write(client, out.data(), request) != static_cast<ssize_t>(request) ||
            !readExactly(client, in.data(), response)) {
            state.SkipWithError("ping-pong failed");
            break;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    echo.join();
    ::close(serverSide);
}
// Sizes of a GetTeste call of five rows: ~330 bytes out, ~1.35 KB back (status line, headers and
// body of the server's answer).
BENCHMARK(BM_TcpPingPong)->Args({330, 1350})->UseRealTime();

// The call without HTTP: decode, dispatch, query, packet, encode (the token check left out).
void BM_DispatchGetTeste_Sqlite(benchmark::State& state)
{
    server::ConnectionPool pool(demoSqlite(2000));
    server::RdmAvaliacao rdm(pool);
    rpc::Dispatcher dispatcher;
    rdm.registerIn(dispatcher);
    server::Session session;
    session.operatorCode = QStringLiteral("DEMO");
    session.companies = {QStringLiteral("01"), QStringLiteral("02")};
    session.expiresAt = std::numeric_limits<qint64>::max();
    dispatcher.authenticate = [&](rpc::CallContext& ctx) { ctx.session = session; };
    const std::string body = rpc::wire::encodeRequest(1, "GetTeste", getTesteArgs("000001"));
    for (auto _ : state) {
        const auto reply = dispatcher.handle(kObject, body, "Bearer x");
        benchmark::DoNotOptimize(reply.body.size());
    }
}
BENCHMARK(BM_DispatchGetTeste_Sqlite)->UseRealTime();

// The HTTP layer alone: GET /health on a keep-alive connection (one SELECT 1 inside).
void BM_HttpHealth(benchmark::State& state)
{
    auto client = serverFor(demoSqlite(2000)).client();
    for (auto _ : state)
        benchmark::DoNotOptimize(client->ping());
}
BENCHMARK(BM_HttpHealth)->UseRealTime();

void BM_GetTeste_Sqlite(benchmark::State& state)
{
    roundTrip(state, demoSqlite(2000), "000001");
}
BENCHMARK(BM_GetTeste_Sqlite)->MeasureProcessCPUTime()->UseRealTime();

void BM_GetTeste_Postgres(benchmark::State& state)
{
    if (pgUrl().empty()) {
        state.SkipWithError("no PostgreSQL (QRV_BENCH_PG_URL)");
        return;
    }
    static const std::string url = demoPostgres();
    roundTrip(state, url, "000001");
}
BENCHMARK(BM_GetTeste_Postgres)->MeasureProcessCPUTime()->UseRealTime();

// libpq reading the rows GetTeste reads, with the same prepared statement, into memory.
const char* const kGetTesteSql =
    "SELECT t.CDEMPRESA, t.CDCAND, t.CDTESTE, ts.NMTESTE, t.DTTESTCAND, t.NRNTTESTCAND, t.DSOBTESTCAND,"
    " t.CDSITUCAND, s.NMSITUCAND, t.CDOPERADOR, t.DSGRAUQUALIFIC, o.NMOPERADOR"
    " FROM TESTCAND t"
    " LEFT JOIN TESTESELEC ts ON ts.CDTESTE = t.CDTESTE"
    " LEFT JOIN SITUCAND s ON s.CDSITUCAND = t.CDSITUCAND"
    " LEFT JOIN OPERADOR o ON o.CDOPERADOR = t.CDOPERADOR"
    " WHERE t.CDEMPRESA = $1 AND t.CDCAND = $2"
    " ORDER BY t.DTTESTCAND, t.CDTESTE";

void BM_Libpq_GetTesteRows(benchmark::State& state)
{
    if (pgUrl().empty()) {
        state.SkipWithError("no PostgreSQL (QRV_BENCH_PG_URL)");
        return;
    }
    static const std::string url = demoPostgres();
    PGconn* conn = PQconnectdb(url.c_str());
    PQclear(PQprepare(conn, "q", kGetTesteSql, 2, nullptr));
    const char* params[] = {"01", "000001"};
    std::vector<std::string> cells;
    for (auto _ : state) {
        PGresult* res = PQexecPrepared(conn, "q", 2, params, nullptr, nullptr, 0);
        cells.clear();
        for (int r = 0; r < PQntuples(res); ++r)
            for (int c = 0; c < PQnfields(res); ++c)
                cells.emplace_back(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)));
        PQclear(res);
        benchmark::DoNotOptimize(cells.data());
    }
    state.counters["rows"] = static_cast<double>(cells.size() / 12);
    PQfinish(conn);
}
BENCHMARK(BM_Libpq_GetTesteRows)->UseRealTime();

// ---- 100 000 rows: the server's packet against SQLite reading the same rows ----

const char* const kCandidatesSql =
    "SELECT a.DTAVALCAND, c.CDCAND, c.NMCANDI, s.NMSITUCAND, a.DSGRAUQUACAN"
    " FROM CANDIDATO c"
    " LEFT JOIN AVALCAND a ON a.CDEMPRESA = ?1 AND a.CDCAND = c.CDCAND"
    " AND a.DTAVALCAND = (SELECT MAX(m.DTAVALCAND) FROM AVALCAND m WHERE m.CDEMPRESA = ?1 AND m.CDCAND = c.CDCAND)"
    " LEFT JOIN SITUACAOCAND sc ON sc.CDEMPRESA = ?1 AND sc.CDCAND = c.CDCAND"
    " LEFT JOIN SITUCAND s ON s.CDSITUCAND = sc.CDSITUCAND"
    " ORDER BY c.CDCAND";

void BM_GetCandidato_100k(benchmark::State& state)
{
    auto client = serverFor(demoSqlite(100000)).client();
    const std::vector<Value> args{Value::text(QString(), true), Value::text(QStringLiteral("01"), true),
                                  Value::text(QStringLiteral("T"), true)};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const rpc::Result r = client->call(kObject, QStringLiteral("GetCandidato"), args);
        bytes = r.data.packetJson().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["packet_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_GetCandidato_100k)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SqliteSelect_100k(benchmark::State& state)
{
    const std::string path = demoSqlite(100000).substr(7);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kCandidatesSql, -1, &st, nullptr);
    struct Row {
        std::string date, code, name, situation, grade;
    };
    std::vector<Row> rows;
    const auto text = [&](int c) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c))) : std::string();
    };
    for (auto _ : state) {
        rows.clear();
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, "01", 2, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({text(0), text(1), text(2), text(3), text(4)});
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteSelect_100k)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the filter's two calls over growing candidate tables ----

// CDCAND of every row of a GetAuxFiltro packet, as the filter dialog builds stFiltro: read with a
// SAX handler, no document tree.
class SecondColumn : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SecondColumn> {
public:
    explicit SecondColumn(std::string& out) : m_out(out) {}
    bool StartArray()
    {
        ++m_depth;
        m_column = 0;
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        --m_depth;
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        if (m_depth == 2 && m_column++ == 1) { // a cell of a row of "rows"
            m_out += '_';
            m_out.append(s, n);
        }
        return true;
    }
    bool Null()
    {
        if (m_depth == 2)
            ++m_column;
        return true;
    }
    bool Default() { return true; }

private:
    std::string& m_out;
    int m_depth = 0;
    int m_column = 0;
};

QString filterOf(const rpc::Result& r)
{
    const std::string& json = r.data.packetJson();
    std::string filter;
    filter.reserve(json.size() / 3);
    SecondColumn handler(filter);
    rapidjson::Reader reader;
    rapidjson::MemoryStream is(json.data(), json.size());
    reader.Parse(is, handler);
    return QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()));
}

void BM_FilterThenList(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto client = serverFor(demoSqlite(n)).client();
    // A period over the whole three years: most candidates of company 01 pass.
    const std::vector<Value> aux{Value::text(QStringLiteral("01"), true), Value::text(QString(), true),
                                 Value::text(QString(), true),        Value::text(QStringLiteral("01071990"), true),
                                 Value::text(QStringLiteral("31122030"), true), Value::text(QString(), true),
                                 Value::text(QString(), true),        Value::text(QStringLiteral("T"), true)};
    std::size_t rows = 0;
    for (auto _ : state) {
        const rpc::Result filtered = client->call(kObject, QStringLiteral("GetAuxFiltro"), aux);
        const QString filter = filterOf(filtered);
        rows = static_cast<std::size_t>(filter.count(QLatin1Char('_')));
        const rpc::Result list = client->call(
            kObject, QStringLiteral("GetCandidato"),
            {Value::text(filter, true), Value::text(QStringLiteral("01"), true), Value::text(QString(), true)});
        benchmark::DoNotOptimize(list.data.packetJson().size());
    }
    state.counters["candidates"] = n;
    state.counters["selected"] = static_cast<double>(rows);
    state.counters["us_per_candidate"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterThenList)->Arg(10000)->Arg(100000)->Arg(1000000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// Collects each run's real time per iteration (ns) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                ns[r.benchmark_name()] = r.GetAdjustedRealTime() *
                                         (r.time_unit == benchmark::kMillisecond ? 1e6 : r.time_unit == benchmark::kMicrosecond ? 1e3 : 1);
        ConsoleReporter::ReportRuns(runs);
    }
    void ratio(const char* what, const std::string& a, const std::string& b, double target) const
    {
        const auto ia = ns.find(a), ib = ns.find(b);
        if (ia == ns.end() || ib == ns.end()) {
            std::printf("%-58s (not measured)\n", what);
            return;
        }
        const double r = ia->second / ib->second;
        std::printf("%-58s %6.2fx  (target <= %.1fx) %s\n", what, r, target, r <= target ? "ok" : "MISSED");
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (real time per call):\n");
    reporter.ratio("GetTeste round trip (SQLite) / TCP ping-pong",
                   "BM_GetTeste_Sqlite/process_time/real_time", "BM_TcpPingPong/330/1350/real_time", 3.0);
    reporter.ratio("GetTeste round trip (PostgreSQL) / libpq same rows", "BM_GetTeste_Postgres/process_time/real_time",
                   "BM_Libpq_GetTesteRows/real_time", 1.2);
    reporter.ratio("GetCandidato 100k rows / SQLite SELECT into memory", "BM_GetCandidato_100k/process_time/real_time",
                   "BM_SqliteSelect_100k/real_time", 2.0);
    for (const char* n : {"10000", "100000", "1000000"}) {
        const auto it = reporter.ns.find(std::string("BM_FilterThenList/") + n + "/process_time/real_time");
        if (it != reporter.ns.end())
            std::printf("GetAuxFiltro + GetCandidato over %7s candidates: %8.1f ms (%.2f us per candidate)\n", n,
                        it->second / 1e6, it->second / 1e3 / std::atof(n));
    }
    benchmark::Shutdown();
    return 0;
}
