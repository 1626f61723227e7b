// GetHistorico of one candidate with 10 000 audit rows, among 200 000 rows of other candidates,
// over loopback HTTP, with the figures printed at the end of one run:
//   GetHistorico round trip (SQLite, PostgreSQL)                          target <= 100 ms
//   ... / the database reading the same audit rows into memory            (what the packet costs)
// PostgreSQL runs use QRV_BENCH_PG_URL (or QRV_TEST_PG_URL); without one they are skipped.
// The SQLite file is made once into QRV_BENCH_DATA (default: ./bench-data) and reused.
#include "bench_env.h"
#include "local_server.h"
#include "median_reporter.h"

#include "core/value.h"
#include "rpc/rpc_client.h"
#include "server/db/db.h"
#include "server/init_command.h"
#include "server/rdm/audit_log.h"

#include <QFile>
#include <QTextStream>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace qrv;
using core::Value;

namespace {

// fill() creates this operator with this password and historyRoundTrip() hands the same pair to
// its server. A kept SQLite file still holds the pair it was made with.
const char* const kPassword = "bench-password";
const char* const kOperator = "BENCH";
constexpr int kCandidateRows = 10000;
constexpr int kOtherCandidates = 20000;
constexpr int kRowsPerOther = 10;

std::string code(int n)
{
    // Zero-padded to six digits, so code(1) is "000001"; sixteen bytes hold an int of any size
    // with its terminator.
    char s[16];
    std::snprintf(s, sizeof s, "%06d", n);
    return s;
}

// The audit rows the write methods leave, in turn: a test result's grade and situation changed, an
// evaluation inserted, the situation changed.
void audit(server::DbConnection& db, const std::string& candidate, int n)
{
    using V = server::AuditLog::Values;
    const QString op = QString::fromLatin1(kOperator);
    // Months run from 01 to 09 and days from 10 to 19, so the date exists for each n from 0 up: n
    // = 12 gives 2025-04-12.
    const std::string date = "2025-0" + std::to_string(1 + n % 9) + "-1" + std::to_string(n % 10);
    switch (n % 3) {
    case 0:
        server::AuditLog::write(
            db, op, "TESTCAND", 'U',
            V{{"CDEMPRESA", "01"}, {"CDCAND", candidate}, {"CDTESTE", "001"}, {"DTTESTCAND", date}},
            V{{"NRNTTESTCAND", "7"}, {"CDSITUCAND", std::nullopt}},
            V{{"NRNTTESTCAND", "8,5"}, {"CDSITUCAND", "02"}});
        break;
    case 1:
        // An insert has no earlier row, so the old values are empty and the new ones carry the
        // whole row, key included.
        server::AuditLog::write(
            db, op, "AVALCAND", 'I', V{{"CDEMPRESA", "01"}, {"CDCAND", candidate}, {"DTAVALCAND", date}}, V{},
            V{{"CDEMPRESA", "01"},
              {"CDCAND", candidate},
              {"DTAVALCAND", date},
              {"DSGRAUQUACAN", "Apto"},
              {"DSOBSAVACAND", "Perfil alinhado à vaga, chamar para a entrevista final."}});
        break;
    default:
        server::AuditLog::write(db, op, "SITUACAOCAND", 'U', V{{"CDEMPRESA", "01"}, {"CDCAND", candidate}},
                                V{{"CDSITUCAND", "01"}}, V{{"CDSITUCAND", "03"}});
    }
}

void fill(const std::string& url)
{
    QString out;
    QTextStream ts(&out);
    server::InitOptions o;
    o.dbUrl = url;
    o.operatorCode = QString::fromLatin1(kOperator);
    o.operatorName = QStringLiteral("Operador do Benchmark");
    o.companies = {QStringLiteral("01")};
    o.password = QString::fromLatin1(kPassword);
    server::InitCommand::run(o, ts);
    auto db = server::openDatabase(url);
    // One transaction takes all 210 000 audit rows, instead of a commit for each.
    server::Transaction tx(*db, true);
    // The candidate's rows come among the others', as they would over time.
    int mine = 0;
    for (int other = 0; other < kOtherCandidates * kRowsPerOther; ++other) {
        // The others get codes 2 to 20001, never the measured candidate's 1. At other = 20000 the
        // codes start over at 2, so the ten rows of one candidate lie 20 000 steps apart.
        audit(*db, code(2 + other % kOtherCandidates), other);
        // 200 000 / 10 000 = 20, so one row of the measured candidate goes in after others 0, 20,
        // 40 and so on up to 199 980. Passing mine as n takes it through the three kinds of row.
        if (other % (kOtherCandidates * kRowsPerOther / kCandidateRows) == 0 && mine < kCandidateRows)
            audit(*db, code(1), mine++);
    }
    while (mine < kCandidateRows)
        audit(*db, code(1), mine++);
    tx.commit();
    // Run after the commit, so the planner's statistics describe the filled tables when the reads
    // choose an index.
    db->execScript("ANALYZE");
}

std::string sqliteDb()
{
    const QString path = bench::dataDir() + QStringLiteral("/historico.db");
    const std::string url = "sqlite:" + path.toStdString();
    // The marker is written only once fill() has returned. A run broken off midway leaves the
    // database without it, and the next run deletes that partial file and starts again.
    if (QFile::exists(path + QStringLiteral(".ready")))
        return url;
    QFile::remove(path);
    fill(url);
    QFile ready(path + QStringLiteral(".ready"));
    ready.open(QIODevice::WriteOnly);
    return url;
}

std::string postgresDb()
{
    // The library enters a benchmark function many times, for its repetitions and for both
    // PostgreSQL benchmarks; the static keeps one schema, filled once, for the whole process.
    static std::string url;
    if (!url.empty())
        return url;
    url = bench::freshPostgresSchema(bench::pgUrl(), "qrv_bench_historico");
    fill(url);
    return url;
}

void historyRoundTrip(benchmark::State& state, const std::string& url)
{
    // Server and client are made before the loop, so their start-up stays out of the times. The
    // client is declared second and therefore goes first when the function ends.
    bench::LocalServer server(url, QString::fromLatin1(kOperator), QString::fromLatin1(kPassword));
    auto client = server.client();
    const std::vector<Value> args{Value::text(QStringLiteral("01"), true),
                                  Value::text(QString::fromStdString(code(1)))};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const rpc::Result r =
            client->call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetHistorico"), args);
        // After SkipWithError the loop must not go on, hence the return; the benchmark then counts
        // as failed and the summary shows no time for it.
        if (!r.ok) {
            state.SkipWithError(r.error.toStdString().c_str());
            return;
        }
        bytes = r.data.packetJson().size();
    }
    state.counters["packet_bytes"] = static_cast<double>(bytes);
}

// The same audit rows, by the same index, read into memory by the database alone.
void rawRead(benchmark::State& state, const std::string& url)
{
    auto db = server::openDatabase(url);
    // A named string, because the string_view in p needs its characters alive through all the
    // passes.
    const std::string cand = code(1);
    const server::DbParam p[] = {std::string_view("01"), std::string_view(cand)};
    std::int64_t rows = 0;
    for (auto _ : state) {
        // A new vector in each pass makes it pay for its own copies: nine columns of 10 000 rows
        // are 90 000 strings.
        std::vector<std::string> copy;
        auto r = db->query(
            "SELECT a.NRAUDITORIA, a.DTAUDITORIA, a.CDOPERADOR, o.NMOPERADOR, a.NMTABELA, a.TPOPERACAO,"
            " a.DSCHAVE, a.DSVALORANTIGO, a.DSVALORNOVO"
            " FROM AUDITORIA a LEFT JOIN OPERADOR o ON o.CDOPERADOR = a.CDOPERADOR"
            " WHERE a.CDEMPRESA = $1 AND a.CDCAND = $2 ORDER BY a.NRAUDITORIA DESC",
            p);
        // Set back for each pass, so the counter shows the rows of one read and not their sum.
        rows = 0;
        while (r->next()) {
            for (int c = 0; c < 9; ++c)
                copy.emplace_back(r->text(c));
            ++rows;
        }
        benchmark::DoNotOptimize(copy.size());
    }
    state.counters["audit_rows"] = static_cast<double>(rows);
}

void BM_GetHistorico_Sqlite(benchmark::State& state)
{
    historyRoundTrip(state, sqliteDb());
}
void BM_ReadAudit_Sqlite(benchmark::State& state)
{
    rawRead(state, sqliteDb());
}
void BM_GetHistorico_Postgres(benchmark::State& state)
{
    // Checked before postgresDb(), which would otherwise try to make a schema from an empty
    // address.
    if (bench::pgUrl().empty())
        return state.SkipWithError("no PostgreSQL (QRV_BENCH_PG_URL)");
    historyRoundTrip(state, postgresDb());
}
void BM_ReadAudit_Postgres(benchmark::State& state)
{
    if (bench::pgUrl().empty())
        return state.SkipWithError("no PostgreSQL (QRV_BENCH_PG_URL)");
    rawRead(state, postgresDb());
}
// Wall time is used because the server's share of the work need not run on the calling thread.
// Both UseRealTime and the nine repetitions become part of the name printLine() looks up, so a
// change here needs the same change there.
BENCHMARK(BM_GetHistorico_Sqlite)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_ReadAudit_Sqlite)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_GetHistorico_Postgres)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_ReadAudit_Postgres)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(9);

// One line of the summary: the round trip against its target and against the database alone.
void printLine(const bench::MedianReporter& reporter, const char* backend, const std::string& call,
               const std::string& read)
{
    // The library builds these names, as in "BM_GetHistorico_Sqlite/repeats:9/real_time". A
    // benchmark that was skipped or filtered out has no entry, and the line says so.
    const auto c = reporter.ns(call + "/repeats:9/real_time"), r = reporter.ns(read + "/repeats:9/real_time");
    if (!c || !r) {
        std::printf("%-11s (not measured)\n", backend);
        return;
    }
    // Nanoseconds to milliseconds: 60 000 000 becomes 60.00. With a read of 20 ms the line then
    // shows "ok" and 3.00x.
    const double callMs = *c / 1e6, readMs = *r / 1e6;
    std::printf(
        "%-11s GetHistorico, %d audit rows: %7.2f ms median (target <= 100 ms) %s; %.2fx the database "
        "reading them (%.2f ms)\n",
        backend, kCandidateRows, callMs, callMs <= 100 ? "ok" : "MISSED", callMs / readMs, readMs);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printLine(reporter, "SQLite", "BM_GetHistorico_Sqlite", "BM_ReadAudit_Sqlite");
    printLine(reporter, "PostgreSQL", "BM_GetHistorico_Postgres", "BM_ReadAudit_Postgres");
    benchmark::Shutdown();
    return 0;
}
