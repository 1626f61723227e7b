// What a keystroke costs in the lookup windows over long lists: the first search of a column
// (folding its texts once), later searches, filtering, and preparing the marks of a multiple list.
#include "framework/dialogs/lookup.h"
#include "framework/widgets/data_set_model.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using qrv::core::ClientDataSet;
using qrv::core::FieldType;

namespace {

std::unique_ptr<ClientDataSet> makeList(int rows)
{
    auto cds = std::make_unique<ClientDataSet>();
    cds->addField(QStringLiteral("CDCAND"), FieldType::String, 12);
    cds->addField(QStringLiteral("NMCANDI"), FieldType::String, 40);
    qrv::core::Packet p;
    // The packet takes its field list from the data set, so the fields must be added first and
    // each row must follow their order. Row 42 is "000042", "Candidata Conceição 42".
    p.fields = cds->fieldDefs();
    p.rows.reserve(rows);
    for (int i = 1; i <= rows; ++i)
        p.rows.push_back({QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')),
                          QStringLiteral("Candidata Conceição %1").arg(i)});
    cds->setData(p);
    return cds;
}

void BM_FirstSearch(benchmark::State& state)
{
    auto cds = makeList(int(state.range(0)));
    for (auto _ : state) {
        // A new model in each pass has no folded texts yet, so the folding is paid, and measured,
        // each time.
        qrv::fw::DataSetModel model(cds.get(), false);
        // The text is typed without accents and names the last row, so the rows before it do not
        // match.
        benchmark::DoNotOptimize(model.findRow(1, QStringLiteral("conceicao %1").arg(state.range(0)), 0));
    }
}
BENCHMARK(BM_FirstSearch)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_NextKeystroke(benchmark::State& state)
{
    auto cds = makeList(int(state.range(0)));
    qrv::fw::DataSetModel model(cds.get(), false);
    // This untimed search pays for folding the column, leaving only the comparing to the loop.
    model.findRow(1, QStringLiteral("c"), 0);
    // The first name that fits is number 9999, about a tenth of the way into the 100 000 rows.
    for (auto _ : state)
        benchmark::DoNotOptimize(model.findRow(1, QStringLiteral("candidata conceicao 9999"), 0));
}
BENCHMARK(BM_NextKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Filter(benchmark::State& state)
{
    auto cds = makeList(int(state.range(0)));
    qrv::fw::DataSetModel model(cds.get(), false);
    // An untimed first filter, with a letter that no code or name holds.
    model.setFilter(-1, QStringLiteral("x"));
    for (auto _ : state)
        model.setFilter(-1, QStringLiteral("99"));
}
BENCHMARK(BM_Filter)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MarkFromList(benchmark::State& state)
{
    auto cds = makeList(int(state.range(0)));
    qrv::core::DataSource dts;
    dts.setDataSet(cds.get());
    QString list;
    // Every tenth code, written "_000001_000011" and so on: 10 000 marks for 100 000 rows.
    for (int i = 1; i <= state.range(0); i += 10)
        list += QStringLiteral("_%1").arg(i, 6, 10, QLatin1Char('0'));
    // The hook answers in place of a user: it accepts at once and gives back the rows that came
    // marked, so the time is that of turning the list into marks and back.
    qrv::fw::setLookupHook([](const qrv::fw::LookupRequest& r) {
        qrv::fw::LookupAnswer a;
        a.accepted = true;
        a.rows = r.marked;
        return a;
    });
    for (auto _ : state) {
        // PesquisaLista may write its answer into l, so each pass starts from a copy of the full
        // list.
        QString l = list;
        qrv::fw::PesquisaLista(dts, QStringLiteral("CDCAND"), QStringLiteral("Candidato"), false, l);
        benchmark::DoNotOptimize(l);
    }
}
BENCHMARK(BM_MarkFromList)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
