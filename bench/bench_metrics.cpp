// What the metrics add to each call: one answer counted in its method's row (the row found by the
// object's and the method's names, a relaxed add for the outcome, two for the duration), from one
// thread and from many at once on the same row, the worst case for the shared cache line. And what
// one scrape costs: the whole text written.
#include "rpc/dispatcher.h"
#include "server/metrics/call_metrics.h"
#include "server/metrics/metrics_page.h"
#include "server/metrics/server_events.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using qrv::server::CallMetrics;

// The methods of the evaluation module and the login, as the server registers them.
std::vector<std::pair<QString, QString>> serverMethods()
{
    std::vector<std::pair<QString, QString>> out{{QStringLiteral("Auth"), QStringLiteral("Login")}};
    for (const char* m :
         {"GetCandidato", "GetTeste", "GetAvaliacao", "GetSituCand", "GetAuxFiltro", "GetVdDtTeste",
          "GetVdDtAval", "SetTestCand", "SetAvaliacao", "SetSituCand", "SetDelAval", "GetHistorico"})
        out.emplace_back(QStringLiteral("QRV00300.rdmAvaliacao"), QString::fromLatin1(m));
    return out;
}

CallMetrics& table()
{
    static CallMetrics calls(serverMethods());
    return calls;
}

void BM_CountAnswer(benchmark::State& state)
{
    CallMetrics& calls = table();
    qrv::rpc::Dispatcher::Reply reply;
    reply.method = QStringLiteral("GetTeste");
    reply.ok = true;
    const std::string object = "QRV00300.rdmAvaliacao";
    std::int64_t ns = 180000;
    for (auto _ : state) {
        calls.countAnswer(object, reply, std::chrono::nanoseconds(ns));
        ns = (ns * 7 + 13) % 4000000; // durations spread over the buckets
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountAnswer)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

void BM_MetricsPage(benchmark::State& state)
{
    CallMetrics& calls = table();
    qrv::server::ServerEvents events;
    qrv::server::MetricsPage::Readings readings;
    for (auto _ : state)
        benchmark::DoNotOptimize(qrv::server::MetricsPage::text(calls, events, readings));
}
BENCHMARK(BM_MetricsPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
