// Benchmarks of the application server, with the ratios that matter printed at the end of one run
// (one program, over ~800 lines, so that every ratio compares rows measured in the same run):
//   GetTeste round trip (5 rows, SQLite) / raw loopback TCP ping-pong        target <= 3
//   GetTeste round trip (5 rows, PostgreSQL) / libpq reading the same rows   target <= 2.0
//     beside it: a bare relay running that read / libpq (the second hop alone), and the round
//     trip / that relay (what the server and client add beyond the hop: <= 1.1)
//   GetCandidato of 100 000 rows / SQLite running the scans the server runs  target <= 2
//   GetAuxFiltro then GetCandidato over 10k, 100k, 1M candidates             linear, <= 0.6 s at 1M
//   GetTeste calls per second at 64 keep-alive clients / a libmicrohttpd server answering a fixed
//   body of the same size                                                     target >= 0.6
//   the server process's private memory 5 s after 16 concurrent GetCandidato of 1M  <= 200 MB
//   the server process's CPU per GetTeste call at 64 clients, watching its database's answer /
//   the same with QRV_BRIEF_WATCH=0 (SQLite, PostgreSQL)                       target <= 1.15
//   and, idle with 50 open connections, its CPU as a share of one core        target <= 1 %
//   (QRV_BENCH_SERVER runs these on another build's qrv-server, the one before a change)
//   on qrv-server as a process of its own (QRV_BENCH_SERVER: another build's binary, to compare):
//     GetTeste p50 from a client asleep in read() / a TCP echo of the same sizes  target <= 2.5
//     GetTeste calls per second at 64 keep-alive clients / the fixed-body server  target >= 0.6
// Ratios come from the medians over --benchmark_repetitions (the single run when there is one).
// Every floor waits for its answer as the client and server do (core::watchBriefly), so that a ratio
// compares the work done, not who sleeps through the wait (QRV_BRIEF_WATCH=0 turns it off for all).
// PostgreSQL runs use QRV_BENCH_PG_URL (or QRV_TEST_PG_URL); without one they are skipped.
// Data sets are generated once into QRV_BENCH_DATA (default: ./bench-data) and reused.
#include "bench_env.h"
#include "local_server.h"
#include "median_reporter.h"

#include "core/brief_watch.h"
#include "core/value.h"
#include "rpc/dispatcher.h"
#include "rpc/rpc_client.h"
#include "rpc/wire.h"
#include "server/auth/session.h"
#include "server/db/connection_pool.h"
#include "server/db/db.h"
#include "server/demo_data.h"
#include "server/http/connection_deadlines.h"
#include "server/http/connection_gate.h"
#include "server/http/listen_address.h"
#include "server/init_command.h"
#include "server/rdm/rdm_avaliacao.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <microhttpd.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using namespace qrv;
using bench::LocalServer;
using core::Value;

namespace {

const QString kObject = QStringLiteral("QRV00300.rdmAvaliacao");
const char* const kPassword = "bench-password";
const QDate kToday(2025, 6, 30); // demo data relative to a fixed day: the same rows every run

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
    const QString path = bench::dataDir() + QStringLiteral("/demo-%1.db").arg(n);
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
        db->execScript(
            "INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, NRNTTESTCAND, DSOBTESTCAND,"
            " CDSITUCAND, CDOPERADOR, DSGRAUQUALIFIC) VALUES ('01', '" +
            server::DemoData::candidateCode(1, n) + "', '00" + std::to_string(t) + "', '2025-0" +
            std::to_string(t) + "-10', '8', 'Observação do teste.', '02', 'DEMO', 'Bom')");
    db->execScript("ANALYZE");
    QFile ready(path + QStringLiteral(".ready"));
    ready.open(QIODevice::WriteOnly);
    return url;
}

// The same small data set in a PostgreSQL schema of its own, made once per run.
std::string makeDemoPostgres()
{
    const std::string url = bench::freshPostgresSchema(bench::pgUrl(), "qrv_bench");
    initDatabase(url);
    auto db = server::openDatabase(url);
    server::DemoData::load(*db, 2000, kToday);
    db->execScript("DELETE FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = '000001'");
    for (int t = 1; t <= 5; ++t)
        db->execScript(
            "INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, NRNTTESTCAND, DSOBTESTCAND,"
            " CDSITUCAND, CDOPERADOR, DSGRAUQUALIFIC) VALUES ('01', '000001', '00" +
            std::to_string(t) + "', '2025-0" + std::to_string(t) +
            "-10', '8', 'Observação do teste.', '02', 'DEMO', 'Bom')");
    db->execScript("ANALYZE");
    return url;
}

const std::string& demoPostgres()
{
    static const std::string url = makeDemoPostgres();
    return url;
}

LocalServer& serverFor(const std::string& url)
{
    static std::map<std::string, std::unique_ptr<LocalServer>> servers;
    auto& s = servers[url];
    if (!s)
        s = std::make_unique<LocalServer>(url, QString::fromLatin1(server::DemoData::kOperator),
                                          QString::fromLatin1(kPassword));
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

// A keep-alive loopback connection to an echo thread answering each request of `request` bytes with
// `response` bytes (after `work`, when given): the floor of any request/response. Its client waits
// for the answer as the project's client does (Watch: core::watchForInput first) or as a script, a
// browser or a balancer does (Block: asleep in read()); the echo thread always blocks in read().
class PingPong {
public:
    enum class Wait { Watch, Block };
    PingPong(std::size_t request, std::size_t response, std::function<void()> work = {},
             Wait wait = Wait::Watch)
        : m_request(request), m_response(response), m_wait(wait), m_out(request, 'y'), m_in(response)
    {
        m_client = connectedPair(m_serverSide);
        m_echo = std::thread([this, work = std::move(work)] {
            std::vector<char> in(m_request), out(m_response, 'x');
            while (readExactly(m_serverSide, in.data(), m_request)) {
                if (work)
                    work();
                if (::write(m_serverSide, out.data(), m_response) != static_cast<ssize_t>(m_response))
                    break;
            }
        });
    }
    ~PingPong()
    {
        ::shutdown(m_client, SHUT_RDWR);
        ::close(m_client);
        m_echo.join();
        ::close(m_serverSide);
    }
    PingPong(const PingPong&) = delete;
    PingPong& operator=(const PingPong&) = delete;

    bool exchange()
    {
        if (::write(m_client, m_out.data(), m_request) != static_cast<ssize_t>(m_request))
            return false;
        if (m_wait == Wait::Watch)
            core::watchForInput(m_client);
        return readExactly(m_client, m_in.data(), m_response);
    }

private:
    std::size_t m_request, m_response;
    Wait m_wait;
    std::vector<char> m_out, m_in;
    int m_client = -1, m_serverSide = -1;
    std::thread m_echo;
};

void BM_TcpPingPong(benchmark::State& state)
{
    PingPong link(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        if (!link.exchange()) {
            state.SkipWithError("ping-pong failed");
            break;
        }
    }
}
// Sizes of a GetTeste call of five rows: ~330 bytes out, ~1.35 KB back (status line, headers and
// body of the server's answer).
BENCHMARK(BM_TcpPingPong)->Args({330, 1350})->UseRealTime();

// The call without HTTP: decode, dispatch, query, packet, encode (the token check left out).
void dispatchGetTeste(benchmark::State& state, const std::string& url)
{
    server::ConnectionPool pool(url);
    server::RdmAvaliacao rdm(pool);
    rpc::Dispatcher dispatcher;
    rdm.registerIn(dispatcher);
    server::Session session;
    session.operatorCode = QStringLiteral("DEMO");
    session.companies = {QStringLiteral("01"), QStringLiteral("02")};
    session.expiresAt = std::numeric_limits<qint64>::max();
    dispatcher.authenticate = [&](rpc::CallContext& ctx) { ctx.session = session; };
    const std::string body = rpc::wire::encodeRequest(1, "GetTeste", getTesteArgs("000001"));
    rpc::InboundCall call;
    call.object = kObject;
    call.body = body;
    call.token = "x";
    for (auto _ : state) {
        const auto reply = dispatcher.handle(call);
        benchmark::DoNotOptimize(reply.body.size());
    }
}

void BM_DispatchGetTeste_Sqlite(benchmark::State& state)
{
    dispatchGetTeste(state, demoSqlite(2000));
}
BENCHMARK(BM_DispatchGetTeste_Sqlite)->UseRealTime();

// PostgreSQL rows need QRV_BENCH_PG_URL (or QRV_TEST_PG_URL); without one they are skipped.
bool skippedWithoutPostgres(benchmark::State& state)
{
    if (!bench::pgUrl().empty())
        return false;
    state.SkipWithError("no PostgreSQL (QRV_BENCH_PG_URL)");
    return true;
}

void BM_DispatchGetTeste_Postgres(benchmark::State& state)
{
    if (skippedWithoutPostgres(state))
        return;
    dispatchGetTeste(state, demoPostgres());
}
BENCHMARK(BM_DispatchGetTeste_Postgres)->UseRealTime();

// The client's reading of a GetTeste answer alone: the body the dispatcher writes for the five-row
// call, decoded as RpcClient decodes every answer.
void BM_DecodeGetTesteAnswer(benchmark::State& state)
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
    const std::string request = rpc::wire::encodeRequest(1, "GetTeste", getTesteArgs("000001"));
    rpc::InboundCall call;
    call.object = kObject;
    call.body = request;
    call.token = "x";
    const auto reply = dispatcher.handle(call);
    const std::string body = reply.body.joined();
    for (auto _ : state) {
        const rpc::wire::Response r = rpc::wire::decodeResponse(body);
        benchmark::DoNotOptimize(r.result.data.packetJson().size());
    }
    state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_DecodeGetTesteAnswer);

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
    if (skippedWithoutPostgres(state))
        return;
    const std::string& url = demoPostgres();
    roundTrip(state, url, "000001");
}
BENCHMARK(BM_GetTeste_Postgres)->MeasureProcessCPUTime()->UseRealTime();

// A call and its floor in one loop, each timed on its own, in alternating order: `call` and
// `floor` each do one unit of work and return false when it failed. The time reported is the
// call's; `floor_ns` is the floor's mean, `ratio` their quotient in this repetition.
template <typename Call, typename Floor> void pairedWithFloor(benchmark::State& state, Call call, Floor floor)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration callTime{}, floorTime{};
    bool callFirst = false;
    for (auto _ : state) {
        callFirst = !callFirst;
        Clock::duration spent{};
        const auto timedCall = [&] {
            const auto t = Clock::now();
            const bool ok = call();
            spent = Clock::now() - t;
            callTime += spent;
            return ok;
        };
        const auto timedFloor = [&] {
            const auto t = Clock::now();
            const bool ok = floor();
            floorTime += Clock::now() - t;
            return ok;
        };
        const bool ok = callFirst ? timedCall() && timedFloor() : timedFloor() && timedCall();
        if (!ok) {
            state.SkipWithError("the call or its floor failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["floor_ns"] = std::chrono::duration<double, std::nano>(floorTime).count() / n;
    state.counters["ratio"] =
        floorTime.count() ? static_cast<double>(callTime.count()) / floorTime.count() : 0;
}

// One GetTeste call through RpcClient; false when the answer has no packet.
bool callGetTeste(rpc::RpcClient& client, const std::vector<Value>& args)
{
    const rpc::Result r = client.call(kObject, QStringLiteral("GetTeste"), args);
    const std::size_t bytes = r.data.packetJson().size();
    benchmark::DoNotOptimize(bytes);
    return bytes > 0;
}

// The GetTeste round trip and its floor in one loop: every iteration makes one GetTeste call and
// one raw ping-pong of the same sizes (330 bytes out, 1350 back, keep-alive loopback, echo thread
// in this process as the server's threads are), in alternating order. Run as two benchmarks, the
// two rows each drew their own thread placement and wake-up latency (the ping-pong alone jumps
// between ~5 and ~15 us from run to run), so their ratio passed or failed by luck; paired, each
// call and its floor see the same machine state.
void BM_GetTeste_Sqlite_PairedWithTcpPingPong(benchmark::State& state)
{
    auto client = serverFor(demoSqlite(2000)).client();
    const auto args = getTesteArgs("000001");
    PingPong link(330, 1350);
    pairedWithFloor(
        state, [&] { return callGetTeste(*client, args); }, [&] { return link.exchange(); });
}
BENCHMARK(BM_GetTeste_Sqlite_PairedWithTcpPingPong)->UseManualTime();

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

// A libpq connection of its own with the statement prepared, reading candidate 000001's rows of
// company 01 into memory as text cells.
class LibpqGetTesteRows {
public:
    explicit LibpqGetTesteRows(const std::string& url) : m_conn(PQconnectdb(url.c_str()))
    {
        PGresult* res = PQprepare(m_conn, "q", kGetTesteSql, 2, nullptr);
        m_ok = PQstatus(m_conn) == CONNECTION_OK && PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    ~LibpqGetTesteRows() { PQfinish(m_conn); }
    LibpqGetTesteRows(const LibpqGetTesteRows&) = delete;
    LibpqGetTesteRows& operator=(const LibpqGetTesteRows&) = delete;

    // false when the statement failed or found no rows.
    bool read()
    {
        const char* params[] = {"01", "000001"};
        PGresult* res = nullptr;
        if (PQsendQueryPrepared(m_conn, "q", 2, params, nullptr, nullptr, 0)) {
            core::watchBriefly(m_answers, [this] { return !PQconsumeInput(m_conn) || !PQisBusy(m_conn); });
            res = PQgetResult(m_conn);
            while (PGresult* more = PQgetResult(m_conn))
                PQclear(more);
        }
        m_cells.clear();
        for (int r = 0; r < PQntuples(res); ++r)
            for (int c = 0; c < PQnfields(res); ++c)
                m_cells.emplace_back(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)));
        const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && !m_cells.empty();
        PQclear(res);
        benchmark::DoNotOptimize(m_cells.data());
        return m_ok && ok;
    }
    std::size_t rows() const { return m_cells.size() / 12; }

private:
    PGconn* m_conn;
    core::WatchPace m_answers; // paced as the server paces its own watch of the same answer
    bool m_ok = false;
    std::vector<std::string> m_cells;
};

void BM_Libpq_GetTesteRows(benchmark::State& state)
{
    if (skippedWithoutPostgres(state))
        return;
    LibpqGetTesteRows libpq(demoPostgres());
    for (auto _ : state)
        if (!libpq.read()) {
            state.SkipWithError("libpq read failed");
            break;
        }
    state.counters["rows"] = static_cast<double>(libpq.rows());
}
BENCHMARK(BM_Libpq_GetTesteRows)->UseRealTime();

// The PostgreSQL GetTeste round trip and its floor in one loop, as the SQLite row is paired with
// its ping-pong: every iteration makes one GetTeste call through RpcClient against a server on
// the demo schema and one libpq execution of the same prepared statement on a connection of its
// own, in alternating order, so each call and its floor see the same machine and database state.
void BM_GetTeste_Postgres_PairedWithLibpq(benchmark::State& state)
{
    if (skippedWithoutPostgres(state))
        return;
    const std::string& url = demoPostgres();
    auto client = serverFor(url).client();
    const auto args = getTesteArgs("000001");
    LibpqGetTesteRows libpq(url);
    pairedWithFloor(
        state, [&] { return callGetTeste(*client, args); }, [&] { return libpq.read(); });
    state.counters["rows"] = static_cast<double>(libpq.rows());
}
BENCHMARK(BM_GetTeste_Postgres_PairedWithLibpq)->UseManualTime();

// The least any server between a client and PostgreSQL adds: a relay thread that reads a raw
// request of a GetTeste's size, runs the same libpq read and writes a reply of the answer's size,
// with no HTTP, JSON or packet. Paired with libpq alone it shows what the second hop costs on this
// machine (the wake-up of a thread that waits for the request); GetTeste paired with it shows what
// the server and client add beyond that hop.
class PgRelay {
public:
    explicit PgRelay(const std::string& url) : m_rows(url), m_link(330, 1350, [this] { m_rows.read(); }) {}
    bool exchange() { return m_link.exchange(); }

private:
    LibpqGetTesteRows m_rows;
    PingPong m_link;
};

void BM_PgRelay_PairedWithLibpq(benchmark::State& state)
{
    if (skippedWithoutPostgres(state))
        return;
    const std::string& url = demoPostgres();
    PgRelay relay(url);
    LibpqGetTesteRows libpq(url);
    pairedWithFloor(
        state, [&] { return relay.exchange(); }, [&] { return libpq.read(); });
}
BENCHMARK(BM_PgRelay_PairedWithLibpq)->UseManualTime();

void BM_GetTeste_Postgres_PairedWithRelay(benchmark::State& state)
{
    if (skippedWithoutPostgres(state))
        return;
    const std::string& url = demoPostgres();
    auto client = serverFor(url).client();
    const auto args = getTesteArgs("000001");
    PgRelay relay(url);
    pairedWithFloor(
        state, [&] { return callGetTeste(*client, args); }, [&] { return relay.exchange(); });
}
BENCHMARK(BM_GetTeste_Postgres_PairedWithRelay)->UseManualTime();

// The server's storage layer reading the same rows: what it adds to libpq.
void BM_PgConnection_GetTesteRows(benchmark::State& state)
{
    if (skippedWithoutPostgres(state))
        return;
    auto db = server::openDatabase(demoPostgres());
    const server::DbParam params[] = {std::string_view("01"), std::string_view("000001")};
    std::vector<std::string> cells;
    for (auto _ : state) {
        cells.clear();
        auto rows = db->query(kGetTesteSql, params);
        while (rows->next())
            for (int c = 0; c < rows->columnCount(); ++c)
                cells.emplace_back(rows->text(c));
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_PgConnection_GetTesteRows)->UseRealTime();

// ---- 100 000 rows: the server's packet against SQLite running the scans the server runs ----

// The statements of the server's candidate list: the situation names once, then three ordered
// scans it merges by candidate code.
const char* const kSituationNamesSql = "SELECT CDSITUCAND, NMSITUCAND FROM SITUCAND";
const char* const kCandidateScans[] = {
    "SELECT CDCAND, NMCANDI FROM CANDIDATO ORDER BY CDCAND",
    "SELECT CDCAND, DTAVALCAND, DSGRAUQUACAN FROM AVALCAND WHERE CDEMPRESA = ?1 ORDER BY CDCAND, DTAVALCAND",
    "SELECT CDCAND, CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = ?1 ORDER BY CDCAND"};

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

// Every row of each scan copied into memory: what reading the list costs SQLite itself.
void BM_SqliteSelect_100k(benchmark::State& state)
{
    const std::string path = demoSqlite(100000).substr(7);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<sqlite3_stmt*> statements;
    for (const char* sql : {kSituationNamesSql, kCandidateScans[0], kCandidateScans[1], kCandidateScans[2]}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        statements.push_back(st);
    }
    // Each scan's cells end to end in one buffer, as a packet holds them.
    std::vector<std::string> cells(statements.size());
    std::size_t candidates = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); // one snapshot, as the server reads
        for (std::size_t i = 0; i < statements.size(); ++i) {
            sqlite3_stmt* st = statements[i];
            std::string& out = cells[i];
            out.clear();
            sqlite3_reset(st);
            if (sqlite3_bind_parameter_count(st))
                sqlite3_bind_text(st, 1, "01", 2, SQLITE_STATIC);
            const int columns = sqlite3_column_count(st);
            std::size_t rows = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    out.append(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                    out += '\0';
                }
                ++rows;
            }
            if (i == 1)
                candidates = rows;
            benchmark::DoNotOptimize(out.data());
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.counters["rows"] = static_cast<double>(candidates);
    for (sqlite3_stmt* st : statements)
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
    // A period over the whole three years: the candidates with a test result in company 01 pass,
    // about a third of all (the share is printed).
    const std::vector<Value> aux{Value::text(QStringLiteral("01"), true),
                                 Value::text(QString(), true),
                                 Value::text(QString(), true),
                                 Value::text(QStringLiteral("01071990"), true),
                                 Value::text(QStringLiteral("31122030"), true),
                                 Value::text(QString(), true),
                                 Value::text(QString(), true),
                                 Value::text(QStringLiteral("T"), true)};
    std::size_t rows = 0;
    for (auto _ : state) {
        const rpc::Result filtered = client->call(kObject, QStringLiteral("GetAuxFiltro"), aux);
        const QString filter = filterOf(filtered);
        rows = static_cast<std::size_t>(filter.count(QLatin1Char('_')));
        const rpc::Result list =
            client->call(kObject, QStringLiteral("GetCandidato"),
                         {Value::text(filter, true), Value::text(QStringLiteral("01"), true),
                          Value::text(QString(), true)});
        benchmark::DoNotOptimize(list.data.packetJson().size());
    }
    state.counters["candidates"] = n;
    state.counters["selected"] = static_cast<double>(rows);
    state.counters["selected_share"] = static_cast<double>(rows) / n;
    state.counters["us_per_candidate"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterThenList)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- many keep-alive clients at once: the server against libmicrohttpd answering a fixed body ----

constexpr int kLoadClients = 64;
constexpr int kCallsPerClient = 100; // per iteration

// One keep-alive HTTP/1.1 connection sending a request made once and reading each answer whole.
class RawHttpClient {
public:
    RawHttpClient(int port, std::string request) : m_request(std::move(request))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_buffer.resize(64 * 1024);
    }
    ~RawHttpClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    // One request and its whole answer; false when the connection failed or the status is not 200.
    bool call()
    {
        if (m_fd < 0 ||
            ::write(m_fd, m_request.data(), m_request.size()) != static_cast<ssize_t>(m_request.size()))
            return false;
        std::size_t got = 0, headerEnd = std::string_view::npos, total = 0;
        while (total == 0 || got < total) {
            if (got == m_buffer.size())
                m_buffer.resize(m_buffer.size() * 2);
            const ssize_t r = ::read(m_fd, m_buffer.data() + got, m_buffer.size() - got);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
            if (headerEnd == std::string_view::npos) {
                const std::string_view head(m_buffer.data(), got);
                headerEnd = head.find("\r\n\r\n");
                if (headerEnd == std::string_view::npos)
                    continue;
                const std::size_t at = head.substr(0, headerEnd).find("Content-Length: ");
                if (at == std::string_view::npos)
                    return false;
                total = headerEnd + 4 + std::strtoull(m_buffer.data() + at + 16, nullptr, 10);
                if (!head.starts_with("HTTP/1.1 200"))
                    return false;
            }
        }
        m_bodyAt = headerEnd + 4;
        m_got = got;
        return got == total;
    }
    std::string lastBody() const { return std::string(m_buffer.data() + m_bodyAt, m_got - m_bodyAt); }
    // The last answer's bytes on the wire (status line, headers and body) and the request's.
    std::size_t answerBytes() const { return m_got; }
    std::size_t requestBytes() const { return m_request.size(); }

private:
    int m_fd = -1;
    std::string m_request;
    std::vector<char> m_buffer;
    std::size_t m_bodyAt = 0, m_got = 0;
};

std::string httpPost(const std::string& path, const std::string& token, const std::string& body)
{
    std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.empty())
        r += "Authorization: Bearer " + token + "\r\n";
    return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// kLoadClients keep-alive connections to one server; a burst is each of them making
// kCallsPerClient calls one after another, all at once.
class LoadBurst {
public:
    LoadBurst(int port, const std::string& request)
    {
        for (int i = 0; i < kLoadClients; ++i)
            m_clients.push_back(std::make_unique<RawHttpClient>(port, request));
    }

    // False when a call failed.
    bool run()
    {
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (auto& c : m_clients)
            threads.emplace_back([&c, &failures] {
                for (int k = 0; k < kCallsPerClient; ++k)
                    if (!c->call()) {
                        ++failures;
                        return;
                    }
            });
        for (auto& t : threads)
            t.join();
        return failures == 0;
    }

private:
    std::vector<std::unique_ptr<RawHttpClient>> m_clients;
};

void loadRun(benchmark::State& state, int port, const std::string& request)
{
    LoadBurst burst(port, request);
    for (auto _ : state)
        if (!burst.run()) {
            state.SkipWithError("a call failed");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kLoadClients * kCallsPerClient);
}

// The threads the application server gives libmicrohttpd when none are asked for.
unsigned serverThreads()
{
    return std::max(8u, std::thread::hardware_concurrency());
}

std::string getTesteRequestBody()
{
    return rpc::wire::encodeRequest(1, "GetTeste", getTesteArgs(server::DemoData::candidateCode(1, 2000)));
}

void BM_Throughput_GetTeste(benchmark::State& state)
{
    LocalServer& s = serverFor(demoSqlite(2000));
    const std::string token = s.client()->token().toStdString();
    loadRun(state, s.port(), httpPost("/rpc/QRV00300.rdmAvaliacao", token, getTesteRequestBody()));
}
BENCHMARK(BM_Throughput_GetTeste)->UseRealTime()->Unit(benchmark::kMillisecond);

// libmicrohttpd configured as the application server configures it, reading the request body and
// answering what GetTeste answers, from memory. Connections come in as they come into the
// application server: its ConnectionGate accepts them on a listening socket of its own, checks
// the request line and hands each to libmicrohttpd (no listening socket there), and the receive
// deadlines are kept per connection. With libmicrohttpd accepting on its own listening socket
// instead, the pool's threads raced to accept: 59 of the 64 connections landed on one thread and
// 5 on another, the other threads idle, so the floor ran at under half the application server's
// rate and the ratio read ~2. Handed off by the gate they are spread evenly over the threads.
class FixedBodyServer {
public:
    explicit FixedBodyServer(std::string body)
        : m_body(std::move(body)), m_deadlines(std::chrono::seconds(30))
    {
        m_response = MHD_create_response_from_buffer(m_body.size(), m_body.data(), MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(m_response, "Content-Type", "application/json");
        m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                                        MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME,
                                    0, nullptr, nullptr, &FixedBodyServer::onRequest, this,
                                    MHD_OPTION_THREAD_POOL_SIZE, serverThreads(),
                                    MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_NOTIFY_COMPLETED,
                                    &FixedBodyServer::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
                                    &FixedBodyServer::onConnection, this, MHD_OPTION_END);
        if (!m_daemon)
            return;
        const server::ListenAddress address = server::ListenAddress::resolve("127.0.0.1", 0).front();
        const int listener = address.listen(4096);
        m_port = address.boundPort(listener);
        MHD_Daemon* daemon = m_daemon;
        m_gate = std::make_unique<server::ConnectionGate>(
            server::ConnectionGate::Limits{}, m_deadlines,
            [daemon](int fd, const sockaddr* peer, socklen_t length) {
                return MHD_add_connection(daemon, fd, peer, length) == MHD_YES;
            });
        m_gate->start(listener, std::chrono::seconds(30));
    }
    ~FixedBodyServer()
    {
        if (m_gate)
            m_gate->stop();
        if (m_daemon)
            MHD_stop_daemon(m_daemon);
        m_gate.reset();
        MHD_destroy_response(m_response);
    }
    FixedBodyServer(const FixedBodyServer&) = delete;
    FixedBodyServer& operator=(const FixedBodyServer&) = delete;
    int port() const { return m_port; }

private:
    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char*, const char*, const char*,
                                const char*, std::size_t* uploadSize, void** state)
    {
        auto* self = static_cast<FixedBodyServer*>(cls);
        if (!*state) {
            *state = cls;
            return MHD_YES;
        }
        if (*uploadSize) {
            *uploadSize = 0;
            return MHD_YES;
        }
        self->m_deadlines.requestReceived(c);
        return MHD_queue_response(c, MHD_HTTP_OK, self->m_response);
    }
    static void onCompleted(void* cls, MHD_Connection* c, void**, MHD_RequestTerminationCode)
    {
        static_cast<FixedBodyServer*>(cls)->m_deadlines.answered(c);
    }
    static void onConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<FixedBodyServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            self->m_deadlines.closed(c);
            if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
                info && self->m_gate)
                self->m_gate->released(info->client_addr);
            return;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        const int one = 1;
        ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        self->m_deadlines.started(c, info->connect_fd);
    }

    std::string m_body;
    server::ConnectionDeadlines m_deadlines;
    std::unique_ptr<server::ConnectionGate> m_gate;
    MHD_Response* m_response = nullptr;
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
};

// The body of a real GetTeste answer, so that both servers send the same bytes.
std::string getTesteAnswer(LocalServer& s, const std::string& token)
{
    RawHttpClient probe(s.port(), httpPost("/rpc/QRV00300.rdmAvaliacao", token, getTesteRequestBody()));
    probe.call();
    return probe.lastBody();
}

void BM_Throughput_FixedBody(benchmark::State& state)
{
    LocalServer& s = serverFor(demoSqlite(2000));
    const std::string token = s.client()->token().toStdString();
    const std::string answer = getTesteAnswer(s, token);
    FixedBodyServer fixed(answer);
    loadRun(state, fixed.port(), httpPost("/rpc/QRV00300.rdmAvaliacao", token, getTesteRequestBody()));
    state.counters["body_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_Throughput_FixedBody)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two above in one loop, a burst on each in alternating order, as the round trips are paired
// with their floors: a shared machine's rate drifts by a third from minute to minute, so bursts run
// minutes apart compared the drift as much as the servers.
void BM_Throughput_PairedWithFixedBody(benchmark::State& state)
{
    LocalServer& s = serverFor(demoSqlite(2000));
    const std::string token = s.client()->token().toStdString();
    const std::string request = httpPost("/rpc/QRV00300.rdmAvaliacao", token, getTesteRequestBody());
    FixedBodyServer fixed(getTesteAnswer(s, token));
    LoadBurst onServer(s.port(), request), onFixed(fixed.port(), request);
    pairedWithFloor(
        state, [&] { return onServer.run(); }, [&] { return onFixed.run(); });
}
BENCHMARK(BM_Throughput_PairedWithFixedBody)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the server process's memory after large answers ----

// A figure of /proc/<pid>/status ("RssAnon", "VmRSS"), in MB.
double statusMB(qint64 pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// qrv-server serve as a process of its own (its memory is the figure), stopped on every way out.
// Its log goes to a file, as an office's does (or to the journal), removed when it stops.
class ServerProcess {
public:
    explicit ServerProcess(const std::string& url, const QString& binary = QStringLiteral(QRV_SERVER_BINARY),
                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                           const QStringList& options = {})
        : m_port(freeLoopbackPort()), m_log(bench::dataDir() + QStringLiteral("/server-%1.log").arg(m_port))
    {
        m_process.setProgram(binary);
        m_process.setProcessEnvironment(env);
        m_process.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--db"),
                                           QString::fromStdString(url), QStringLiteral("--listen"),
                                           QStringLiteral("127.0.0.1:%1").arg(m_port),
                                           QStringLiteral("--drain-seconds"), QStringLiteral("0"),
                                           QStringLiteral("--log"), m_log, QStringLiteral("--allow-root")} +
                               options);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        m_process.waitForStarted(10000);
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        QFile::remove(m_log);
    }
    // Waits up to 30 s for /health.
    bool ready()
    {
        rpc::RpcClient c(QStringLiteral("127.0.0.1"), m_port, 1000);
        for (int i = 0; i < 300 && m_process.state() == QProcess::Running; ++i) {
            try {
                if (c.ping())
                    return true;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

private:
    int m_port;
    QString m_log;
    QProcess m_process;
};

void BM_ServerMemory_16xGetCandidato1M(benchmark::State& state)
{
    const std::string url = demoSqlite(1000000);
    for (auto _ : state) {
        // Sixteen 1M answers at once do not fit the default call budget (refused by design): the row
        // measures what the server keeps after serving them, so it gives them room.
        ServerProcess server(url, QStringLiteral(QRV_SERVER_BINARY), QProcessEnvironment::systemEnvironment(),
                             {QStringLiteral("--max-memory"), QStringLiteral("4096")});
        if (!server.ready()) {
            state.SkipWithError("qrv-server did not start");
            return;
        }
        std::atomic<int> failures{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 16; ++i)
            callers.emplace_back([&] {
                try {
                    rpc::RpcClient c(QStringLiteral("127.0.0.1"), server.port(), 120000);
                    c.login(QString::fromLatin1(server::DemoData::kOperator), QString::fromLatin1(kPassword));
                    const rpc::Result r =
                        c.call(kObject, QStringLiteral("GetCandidato"),
                               {Value::text(QString(), true), Value::text(QStringLiteral("01"), true),
                                Value::text(QStringLiteral("T"), true)});
                    benchmark::DoNotOptimize(r.data.packetJson().size());
                } catch (const std::exception&) {
                    ++failures;
                }
            });
        for (auto& t : callers)
            t.join();
        if (failures) {
            state.SkipWithError("a GetCandidato failed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // Private: what the process allocated itself (anonymous pages), not the file pages it maps.
        state.counters["private_MB"] = statusMB(server.pid(), "RssAnon");
        state.counters["rss_MB"] = statusMB(server.pid(), "VmRSS");
    }
}
BENCHMARK(BM_ServerMemory_16xGetCandidato1M)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the server's CPU per call, watching the database's answer and not (QRV_BRIEF_WATCH=0) ----

// The qrv-server these rows run: QRV_BENCH_SERVER (the build before a change, say), else this
// build's. Run as a process of its own, its user and system time are the figure.
QString benchServerBinary()
{
    const QString chosen = qEnvironmentVariable("QRV_BENCH_SERVER");
    return chosen.isEmpty() ? QStringLiteral(QRV_SERVER_BINARY) : chosen;
}

// User plus system time of a process so far, all its threads, in seconds (/proc/<pid>/stat).
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's name, which may hold spaces, start with the state (field 3).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A server process of the benchmarked binary on `url`, ready, with a client's token.
class CpuProbeServer {
public:
    CpuProbeServer(const std::string& url, bool watching)
        : m_process(url, benchServerBinary(), environment(watching))
    {
        if (!m_process.ready())
            return;
        rpc::RpcClient c(QStringLiteral("127.0.0.1"), m_process.port(), 10000);
        c.login(QString::fromLatin1(server::DemoData::kOperator), QString::fromLatin1(kPassword));
        m_request = httpPost("/rpc/QRV00300.rdmAvaliacao", c.token().toStdString(),
                             rpc::wire::encodeRequest(1, "GetTeste", getTesteArgs("000001")));
    }
    bool ok() const { return !m_request.empty(); }
    int port() const { return m_process.port(); }
    const std::string& request() const { return m_request; }
    double cpuSeconds() const { return processCpuSeconds(m_process.pid()); }

private:
    static QProcessEnvironment environment(bool watching)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (watching)
            env.remove(QStringLiteral("QRV_BRIEF_WATCH"));
        else
            env.insert(QStringLiteral("QRV_BRIEF_WATCH"), QStringLiteral("0"));
        return env;
    }

    ServerProcess m_process;
    std::string m_request;
};

// Bursts of 64 keep-alive clients per measurement (kLoadClients x kCallsPerClient calls each).
constexpr int kCpuBursts = 3;

// The server's CPU time per call over kCpuBursts bursts, in seconds; negative when a call failed.
double cpuPerCall(const CpuProbeServer& s, LoadBurst& burst)
{
    const double before = s.cpuSeconds();
    for (int i = 0; i < kCpuBursts; ++i)
        if (!burst.run())
            return -1;
    return (s.cpuSeconds() - before) / (kCpuBursts * kLoadClients * kCallsPerClient);
}

// The server's user + system time per GetTeste call at 64 keep-alive clients, watching the
// database's answer before sleeping (the default), paired with the same binary with
// QRV_BRIEF_WATCH=0 in alternating order. The time reported is the watching server's CPU per call,
// `floor_ns` the other's, `ratio` their quotient.
void cpuPerCallPaired(benchmark::State& state, const std::string& url)
{
    CpuProbeServer watching(url, true), unwatched(url, false);
    if (!watching.ok() || !unwatched.ok()) {
        state.SkipWithError("qrv-server did not start");
        return;
    }
    LoadBurst onWatching(watching.port(), watching.request()),
        onUnwatched(unwatched.port(), unwatched.request());
    double watchedCpu = 0, unwatchedCpu = 0;
    bool watchedFirst = false;
    for (auto _ : state) {
        watchedFirst = !watchedFirst;
        double w = 0, u = 0;
        if (watchedFirst) {
            w = cpuPerCall(watching, onWatching);
            u = cpuPerCall(unwatched, onUnwatched);
        } else {
            u = cpuPerCall(unwatched, onUnwatched);
            w = cpuPerCall(watching, onWatching);
        }
        if (w < 0 || u < 0) {
            state.SkipWithError("a call failed");
            return;
        }
        watchedCpu += w;
        unwatchedCpu += u;
        state.SetIterationTime(w);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["floor_ns"] = unwatchedCpu / n * 1e9;
    state.counters["ratio"] = unwatchedCpu > 0 ? watchedCpu / unwatchedCpu : 0;
}

void BM_ServerCpuPerCall_Sqlite_PairedWithUnwatched(benchmark::State& state)
{
    cpuPerCallPaired(state, demoSqlite(2000));
}
BENCHMARK(BM_ServerCpuPerCall_Sqlite_PairedWithUnwatched)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMicrosecond);

void BM_ServerCpuPerCall_Postgres_PairedWithUnwatched(benchmark::State& state)
{
    if (skippedWithoutPostgres(state))
        return;
    cpuPerCallPaired(state, demoPostgres());
}
BENCHMARK(BM_ServerCpuPerCall_Postgres_PairedWithUnwatched)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMicrosecond);

// An idle server holding 50 keep-alive connections that have each made one call: its CPU over
// five seconds, as a share of one core (`core_percent`).
void BM_ServerIdleCpu_50Connections(benchmark::State& state)
{
    const std::string url = bench::pgUrl().empty() ? demoSqlite(2000) : demoPostgres();
    CpuProbeServer s(url, true);
    if (!s.ok()) {
        state.SkipWithError("qrv-server did not start");
        return;
    }
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(s.port(), s.request()));
        if (!clients.back()->call()) {
            state.SkipWithError("a call failed");
            return;
        }
    }
    constexpr auto kIdle = std::chrono::seconds(5);
    for (auto _ : state) {
        const double before = s.cpuSeconds();
        std::this_thread::sleep_for(kIdle);
        state.counters["core_percent"] =
            100 * (s.cpuSeconds() - before) / std::chrono::duration<double>(kIdle).count();
    }
}
BENCHMARK(BM_ServerIdleCpu_50Connections)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- clients that are not ours, on a server of its own: a script, a browser, a balancer ----

// qrv-server as a process of its own for the rows that compare builds (benchServerBinary()). Started once, on
// demoSqlite(2000); null when it did not start.
ServerProcess* standaloneServer()
{
    static const std::unique_ptr<ServerProcess> server = [] {
        auto s = std::make_unique<ServerProcess>(demoSqlite(2000), benchServerBinary());
        if (!s->ready())
            return std::unique_ptr<ServerProcess>();
        return s;
    }();
    return server.get();
}

// What the threads of a process have done so far: times they went to sleep (each one is a wake-up
// later) and time on a CPU, from /proc.
struct ThreadWork {
    double sleeps = 0, cpuNs = 0;
};
ThreadWork threadWork(qint64 pid)
{
    ThreadWork w;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(base + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    w.sleeps += line.mid(24).trimmed().toDouble();
        QFile sched(base + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (sched.open(QIODevice::ReadOnly))
            w.cpuNs += sched.readAll().split(' ').value(0).toDouble();
    }
    return w;
}

std::string standaloneToken(ServerProcess& s)
{
    rpc::RpcClient c(QStringLiteral("127.0.0.1"), s.port(), 60000);
    c.login(QString::fromLatin1(server::DemoData::kOperator), QString::fromLatin1(kPassword));
    return c.token().toStdString();
}

// A call and its floor in one loop, each timed on its own, in alternating order, as in
// pairedWithFloor; the figures are the medians of the single calls (p50), which a wake-up that
// came late once in a while does not move. `ratio` is the call's p50 over the floor's. With a
// pause, each of them comes after that long with nothing to do, as a person's calls come.
template <typename Call, typename Floor>
void pairedMedians(benchmark::State& state, Call call, Floor floor, std::chrono::microseconds pause = {})
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> calls, floors;
    bool callFirst = false;
    const auto timed = [pause](auto& f, std::vector<double>& into) {
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        const auto t = Clock::now();
        const bool ok = f();
        into.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t).count());
        return ok;
    };
    for (auto _ : state) {
        callFirst = !callFirst;
        const bool ok = callFirst ? timed(call, calls) && timed(floor, floors)
                                  : timed(floor, floors) && timed(call, calls);
        if (!ok) {
            state.SkipWithError("the call or its floor failed");
            return;
        }
        state.SetIterationTime(calls.back() / 1e9);
    }
    const auto median = [](std::vector<double>& v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double p50 = median(calls), floorP50 = median(floors);
    state.counters["p50_ns"] = p50;
    state.counters["floor_p50_ns"] = floorP50;
    state.counters["ratio"] = floorP50 > 0 ? p50 / floorP50 : 0;
}

// GetTeste from a client that sleeps in read() until its answer comes (keep-alive, HTTP/1.1), on
// a server doing nothing else, against a TCP echo of the same request and answer sizes whose
// client waits the same way, in the same loop: what the server's wake-ups and work cost where no
// client spins to hide them. The argument is the pause before each call and each echo, in us: 0,
// calls back to back; 20000, a server idle between calls (its threads all asleep), as an office's.
void BM_GetTeste_BlockingClient_PairedWithEcho(benchmark::State& state)
{
    ServerProcess* started = standaloneServer();
    if (!started) {
        state.SkipWithError("qrv-server did not start");
        return;
    }
    ServerProcess& s = *started;
    RawHttpClient client(s.port(),
                         httpPost("/rpc/QRV00300.rdmAvaliacao", standaloneToken(s), getTesteRequestBody()));
    if (!client.call()) {
        state.SkipWithError("GetTeste failed");
        return;
    }
    PingPong echo(client.requestBytes(), client.answerBytes(), {}, PingPong::Wait::Block);
    const ThreadWork before = threadWork(s.pid());
    pairedMedians(
        state, [&] { return client.call(); }, [&] { return echo.exchange(); },
        std::chrono::microseconds(state.range(0)));
    const ThreadWork after = threadWork(s.pid());
    const double calls = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // The echo's side sleeps once per exchange; the server's, once per call when it pays no more.
    state.counters["server_wakeups_per_call"] = (after.sleeps - before.sleeps) / calls;
    state.counters["server_cpu_us_per_call"] = (after.cpuNs - before.cpuNs) / 1e3 / calls;
    state.counters["answer_bytes"] = static_cast<double>(client.answerBytes());
}
BENCHMARK(BM_GetTeste_BlockingClient_PairedWithEcho)->Arg(0)->UseManualTime();
BENCHMARK(BM_GetTeste_BlockingClient_PairedWithEcho)->Arg(20000)->Iterations(150)->UseManualTime();

// The same pair with libmicrohttpd answering a fixed body behind the same gate in place of the
// server: the share of the HTTP library and the kernel's wake-ups, which no change of the server
// takes away.
void BM_FixedBody_BlockingClient_PairedWithEcho(benchmark::State& state)
{
    ServerProcess* started = standaloneServer();
    if (!started) {
        state.SkipWithError("qrv-server did not start");
        return;
    }
    const std::string request =
        httpPost("/rpc/QRV00300.rdmAvaliacao", standaloneToken(*started), getTesteRequestBody());
    RawHttpClient probe(started->port(), request);
    if (!probe.call()) {
        state.SkipWithError("GetTeste failed");
        return;
    }
    FixedBodyServer fixed(probe.lastBody());
    RawHttpClient client(fixed.port(), request);
    if (!client.call()) {
        state.SkipWithError("the fixed-body server failed");
        return;
    }
    PingPong echo(client.requestBytes(), client.answerBytes(), {}, PingPong::Wait::Block);
    pairedMedians(
        state, [&] { return client.call(); }, [&] { return echo.exchange(); });
}
BENCHMARK(BM_FixedBody_BlockingClient_PairedWithEcho)->UseManualTime();

// 64 keep-alive clients on that server against libmicrohttpd answering a fixed body behind the
// same gate, a burst on each in alternating order: BM_Throughput_PairedWithFixedBody with the
// server of QRV_BENCH_SERVER, so that builds compare on the same floor.
void BM_Throughput_Standalone_PairedWithFixedBody(benchmark::State& state)
{
    ServerProcess* started = standaloneServer();
    if (!started) {
        state.SkipWithError("qrv-server did not start");
        return;
    }
    ServerProcess& s = *started;
    const std::string request =
        httpPost("/rpc/QRV00300.rdmAvaliacao", standaloneToken(s), getTesteRequestBody());
    RawHttpClient probe(s.port(), request);
    if (!probe.call()) {
        state.SkipWithError("GetTeste failed");
        return;
    }
    FixedBodyServer fixed(probe.lastBody());
    LoadBurst onServer(s.port(), request), onFixed(fixed.port(), request);
    pairedWithFloor(
        state, [&] { return onServer.run(); }, [&] { return onFixed.run(); });
}
BENCHMARK(BM_Throughput_Standalone_PairedWithFixedBody)->UseManualTime()->Unit(benchmark::kMillisecond);

// The medians of the shared reporter, printed as ratios against their targets.
class RatioReporter : public bench::MedianReporter {
public:
    // Time of a over time of b: a ratio of costs, the lower the better.
    void ratio(const char* what, const std::string& a, const std::string& b, double target) const
    {
        const auto ta = ns(a), tb = ns(b);
        if (!ta || !tb) {
            std::printf("%-58s (not measured)\n", what);
            return;
        }
        const double r = *ta / *tb;
        std::printf("%-58s %6.2fx  (target <= %.3gx) %s\n", what, r, target, r <= target ? "ok" : "MISSED");
    }
    // A benchmark timing a call and its floor in one loop: the median of its repetitions' ratios.
    void paired(const char* what, const std::string& name, double target) const
    {
        const auto r = counter(name, "ratio");
        if (!r) {
            std::printf("%-58s (not measured)\n", what);
            return;
        }
        std::printf("%-58s %6.2fx  (target <= %.3gx) %s  [%.1f us / %.1f us]\n", what, *r, target,
                    *r <= target ? "ok" : "MISSED", ns(name).value_or(0) / 1e3,
                    counter(name, "floor_ns").value_or(0) / 1e3);
    }
    // A benchmark timing single calls and their floor in one loop (pairedMedians): the median of
    // its repetitions' ratios of p50s.
    void pairedP50(const char* what, const std::string& name, double target) const
    {
        const auto r = counter(name, "ratio");
        if (!r) {
            std::printf("%-58s (not measured)\n", what);
            return;
        }
        std::printf("%-58s %6.2fx  (target <= %.3gx) %s  [p50 %.1f us / %.1f us]", what, *r, target,
                    *r <= target ? "ok" : "MISSED", counter(name, "p50_ns").value_or(0) / 1e3,
                    counter(name, "floor_p50_ns").value_or(0) / 1e3);
        if (const auto w = counter(name, "server_wakeups_per_call"))
            std::printf(" server: %.2f wake-ups, %.0f us CPU a call", *w,
                        counter(name, "server_cpu_us_per_call").value_or(0));
        std::printf("\n");
    }
    // A paired benchmark of the same count of calls on a server and on its floor: the floor's time
    // over the server's, a ratio of throughputs (the inverse of the median of the pairs' ratios).
    void pairedThroughput(const char* what, const std::string& name, double target) const
    {
        const auto r = counter(name, "ratio");
        if (!r || *r <= 0) {
            std::printf("%-58s (not measured)\n", what);
            return;
        }
        const double t = 1 / *r;
        std::printf("%-58s %6.2f   (target >= %.3g) %s\n", what, t, target, t >= target ? "ok" : "MISSED");
    }
    // Time of b over time of a, both doing the same count of calls: a ratio of throughputs.
    void throughput(const char* what, const std::string& a, const std::string& b, double target) const
    {
        const auto ta = ns(a), tb = ns(b);
        if (!ta || !tb) {
            std::printf("%-58s (not measured)\n", what);
            return;
        }
        const double r = *tb / *ta;
        std::printf("%-58s %6.2f   (target >= %.3g) %s\n", what, r, target, r >= target ? "ok" : "MISSED");
    }
};

// Row of the server's CPU per call, watching against not, and of the idle server.
void printServerCpu(const RatioReporter& reporter)
{
    reporter.paired("Server CPU per call, 64 clients (SQLite) / unwatched",
                    "BM_ServerCpuPerCall_Sqlite_PairedWithUnwatched/iterations:4/manual_time", 1.15);
    reporter.paired("Server CPU per call, 64 clients (PostgreSQL) / unwatched",
                    "BM_ServerCpuPerCall_Postgres_PairedWithUnwatched/iterations:4/manual_time", 1.15);
    if (const auto idle =
            reporter.counter("BM_ServerIdleCpu_50Connections/iterations:1/real_time", "core_percent"))
        std::printf("Idle server with 50 open connections: %.2f%% of a core (target <= 1%%)\n", *idle);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (real time per call):\n");
    reporter.paired("GetTeste round trip (SQLite) / TCP ping-pong",
                    "BM_GetTeste_Sqlite_PairedWithTcpPingPong/manual_time", 3.0);
    reporter.ratio("  the same, as two separate benchmarks", "BM_GetTeste_Sqlite/process_time/real_time",
                   "BM_TcpPingPong/330/1350/real_time", 3.0);
    reporter.paired("GetTeste round trip (PostgreSQL) / libpq same rows",
                    "BM_GetTeste_Postgres_PairedWithLibpq/manual_time", 2.0);
    reporter.ratio("  the same, as two separate benchmarks", "BM_GetTeste_Postgres/process_time/real_time",
                   "BM_Libpq_GetTesteRows/real_time", 2.0);
    reporter.paired("  a bare relay running the same read / libpq", "BM_PgRelay_PairedWithLibpq/manual_time",
                    1.5);
    reporter.paired("  GetTeste round trip / the bare relay",
                    "BM_GetTeste_Postgres_PairedWithRelay/manual_time", 1.1);
    reporter.ratio("GetCandidato 100k rows / SQLite's scans into memory",
                   "BM_GetCandidato_100k/process_time/real_time", "BM_SqliteSelect_100k/real_time", 2.0);
    reporter.pairedThroughput("GetTeste at 64 keep-alive clients / fixed-body server",
                              "BM_Throughput_PairedWithFixedBody/manual_time", 0.6);
    reporter.throughput("  the same, as two separate benchmarks", "BM_Throughput_GetTeste/real_time",
                        "BM_Throughput_FixedBody/real_time", 0.6);
    reporter.pairedP50("GetTeste, client asleep in read(), p50 / TCP echo",
                       "BM_GetTeste_BlockingClient_PairedWithEcho/0/manual_time", 2.5);
    reporter.pairedP50("  the same, 20 ms between calls (an idle server)",
                       "BM_GetTeste_BlockingClient_PairedWithEcho/20000/iterations:150/manual_time", 2.5);
    reporter.pairedP50("  libmicrohttpd's fixed body alone, the same way / TCP echo",
                       "BM_FixedBody_BlockingClient_PairedWithEcho/manual_time", 2.5);
    reporter.pairedThroughput("GetTeste at 64 clients, qrv-server process / fixed body",
                              "BM_Throughput_Standalone_PairedWithFixedBody/manual_time", 0.6);
    for (const char* n : {"10000", "100000", "1000000"}) {
        const std::string name = std::string("BM_FilterThenList/") + n + "/process_time/real_time";
        if (const auto t = reporter.ns(name))
            std::printf(
                "GetAuxFiltro + GetCandidato over %7s candidates: %8.1f ms (%.2f us per candidate, %.0f%% "
                "pass)\n",
                n, *t / 1e6, *t / 1e3 / std::atof(n),
                100 * reporter.counter(name, "selected_share").value_or(0));
    }
    printServerCpu(reporter);
    const std::string memory = "BM_ServerMemory_16xGetCandidato1M/iterations:1/real_time";
    if (const auto anon = reporter.counter(memory, "private_MB"))
        std::printf(
            "Server private memory 5 s after 16 concurrent GetCandidato of 1M: %.0f MB (target <= 200), "
            "RSS %.0f MB\n",
            *anon, reporter.counter(memory, "rss_MB").value_or(0));
    benchmark::Shutdown();
    return 0;
}
