// Candidate-list packets: RapidJSON's bare DOM parse of a text against decoding and loading the
// same text into a client data set (setDataJson), and the memory the loaded set keeps per row.
//   bench_packet [--benchmark_repetitions=5] [--benchmark_filter=...]
// After the runs it prints the load/DOM time ratio per size and the bytes per row.

#include "core/client_data_set.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <map>
#include <random>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>
#include <vector>

using namespace qrv::core;

namespace {

const char* kFirstNames[] = {"Ana",       "João",      "Maria",  "José",   "Antônio", "Francisca",
                             "Carlos",    "Luíza",     "Paulo",  "Márcia", "Lucas",   "Gabriela",
                             "Sebastião", "Conceição", "Rafael", "Letícia"};
const char* kSurnames[] = {"Silva",  "Santos",    "Oliveira",  "Souza",    "Rodrigues", "Ferreira",
                           "Alves",  "Pereira",   "Lima",      "Gomes",    "Ribeiro",   "Carvalho",
                           "Araújo", "Magalhães", "Conceição", "Gonçalves"};
const char* kSituations[] = {"Aprovado",         "Reprovado",  "Em avaliação",     "Contratado",
                             "Aguardando teste", "Desistente", "Banco de talentos"};
const char* kQualifications[] = {
    "Bom conhecimento técnico",
    "Comunicação clara e objetiva; boa postura na entrevista",
    "Precisa de treinamento em planilhas",
    "Experiência comprovada em atendimento ao público e vendas",
    "Apto",
    "Não atingiu a nota mínima na prova prática",
    "Perfil adequado à vaga de auxiliar administrativo, disponibilidade imediata",
};

// A candidate list as GetCandidato answers it: 85% with a last evaluation, names of two or three
// parts with accents, a situation for most.
std::string candidatePacket(int rows)
{
    // With a fixed seed a build makes the same text at each run, which keeps times and bytes per
    // row comparable.
    std::mt19937 rng(1234);
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    w.Key("fields");
    w.StartArray();
    // A size of 0 means the type has none, and the key is then left out, as for the datetime
    // field.
    const auto field = [&w](const char* name, const char* type, int size) {
        w.StartObject();
        w.Key("name");
        w.String(name);
        w.Key("type");
        w.String(type);
        if (size) {
            w.Key("size");
            w.Int(size);
        }
        w.EndObject();
    };
    field("DTAVALCAND", "datetime", 0);
    field("CDCAND", "string", 12);
    field("NMCANDI", "string", 40);
    field("NMSITUCAND", "string", 20);
    field("DSGRAUQUACAN", "string", 100);
    w.EndArray();
    w.Key("rows");
    w.StartArray();
    char text[64];
    for (int i = 0; i < rows; ++i) {
        // Decides the date and the qualification together; a candidate without an evaluation has
        // null in both.
        const bool evaluated = rng() % 100 < 85;
        w.StartArray();
        if (evaluated) {
            // Days stop at 28 so that any month drawn is valid. The text is 19 characters long,
            // such as 2021-03-05T00:00:00.
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00", 2019 + int(rng() % 8),
                          1 + int(rng() % 12), 1 + int(rng() % 28));
            w.String(text);
        } else {
            w.Null();
        }
        std::snprintf(text, sizeof text, "%06d", i + 1);
        w.String(text);
        std::string name = kFirstNames[rng() % std::size(kFirstNames)];
        name += ' ';
        name += kSurnames[rng() % std::size(kSurnames)];
        // Half of the names get a second surname, which may repeat the first.
        if (rng() % 2) {
            name += ' ';
            name += kSurnames[rng() % std::size(kSurnames)];
        }
        w.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        // One draw in ten leaves the situation null, whether or not the candidate was evaluated.
        if (rng() % 10)
            w.String(kSituations[rng() % std::size(kSituations)]);
        else
            w.Null();
        if (evaluated)
            w.String(kQualifications[rng() % std::size(kQualifications)]);
        else
            w.Null();
        w.EndArray();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

const std::string& packetText(int rows)
{
    // Each size is made once and shared by the benchmarks. A std::map does not move its entries
    // when others are added, so the references handed out stay valid.
    static std::map<int, std::string> cache;
    auto it = cache.find(rows);
    if (it == cache.end())
        it = cache.emplace(rows, candidatePacket(rows)).first;
    return it->second;
}

void defineCandidateFields(ClientDataSet& ds)
{
    ds.addField("DTAVALCAND", FieldType::DateTime);
    ds.addField("CDCAND", FieldType::String, 12);
    ds.addField("NMCANDI", FieldType::String, 40);
    ds.addField("NMSITUCAND", FieldType::String, 20);
    ds.addField("DSGRAUQUACAN", FieldType::String, 100);
}

size_t heapInUse()
{
    // Big blocks are obtained by mmap and do not appear in uordblks; without hblkhd the large
    // buffers of a million rows would go uncounted.
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd; // arena chunks in use + mmapped chunks
}

void BM_DomParse(benchmark::State& state)
{
    const std::string& text = packetText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The document is made and destroyed inside the loop, so the time includes allocating the
        // tree and freeing it.
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        if (doc.HasParseError())
            state.SkipWithError("parse error");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SetDataJson(benchmark::State& state)
{
    const std::string& text = packetText(static_cast<int>(state.range(0)));
    // One data set serves all passes, so from the second on the load also replaces the rows of the
    // one before.
    ClientDataSet ds;
    defineCandidateFields(ds);
    for (auto _ : state) {
        ds.setDataJson(text);
        benchmark::DoNotOptimize(ds.recordCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_LoadedBytesPerRow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    // Must be called before the first heap reading: the text may be built here, and its memory
    // would otherwise be counted as the data set's.
    const std::string& text = packetText(rows);
    double perRow = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = heapInUse();
        // Made between the two readings, so the object and its field definitions are counted too,
        // a share that vanishes over a million rows. It has to be alive at the second reading. A
        // growth of 200 000 000 bytes would give 200 a row.
        auto ds = std::make_unique<ClientDataSet>();
        defineCandidateFields(*ds);
        ds->setDataJson(text);
        const size_t after = heapInUse();
        perRow = static_cast<double>(after - before) / rows;
        benchmark::DoNotOptimize(ds->recordCount());
    }
    state.counters["bytes_per_row"] = perRow;
    state.counters["json_bytes_per_row"] = static_cast<double>(text.size()) / rows;
}

// Moving and asking the record number on a million rows: constant time per step.
void BM_SetRecNo(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    ClientDataSet ds;
    defineCandidateFields(ds);
    ds.setDataJson(packetText(rows));
    std::mt19937 rng(5);
    for (auto _ : state) {
        // Record numbers start at 1, so a remainder of 0 to rows - 1 is moved up by one. Random
        // jumps keep the steps from being a walk to the neighbouring record.
        ds.setRecNo(1 + static_cast<int>(rng() % static_cast<unsigned>(rows)));
        benchmark::DoNotOptimize(ds.recNo());
    }
}

// The summary prints these times as milliseconds without converting them, so the unit here and the
// "ms" in main belong together. The row counts are also spelled out there as part of the names.
BENCHMARK(BM_DomParse)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetDataJson)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadedBytesPerRow)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRecNo)->Arg(1000000);

// Keeps what the summary needs while printing as usual.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class does the usual printing; without this call the console would stay silent.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With --benchmark_repetitions the median speaks for the runs.
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                times[name] = r.GetAdjustedRealTime();
            const auto c = r.counters.find("bytes_per_row");
            // Means and deviations carry the counter as well; taking them would put, say, a
            // standard deviation in the place of the bytes per row.
            if (c != r.counters.end() && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                bytesPerRow[name] = c->second.value;
        }
    }
    // Prefers the median, then the last single run, and answers 0 when the benchmark was not run,
    // which main takes as a reason to leave the line out.
    double time(const std::string& name) const
    {
        const auto m = medians.find(name);
        if (m != medians.end())
            return m->second;
        const auto t = times.find(name);
        return t != times.end() ? t->second : 0;
    }
    std::map<std::string, double> times;
    std::map<std::string, double> medians;
    std::map<std::string, double> bytesPerRow;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsummary (targets: load <= 2x DOM parse, <= 250 B/row)\n");
    for (const char* rows : {"100000", "1000000"}) {
        const double dom = reporter.time(std::string("BM_DomParse/") + rows);
        const double load = reporter.time(std::string("BM_SetDataJson/") + rows);
        // Both must have run, which also keeps the division from having a zero below it. A DOM
        // parse of 400 ms and a load of 600 ms print as 1.50x.
        if (dom > 0 && load > 0)
            std::printf("  %8s rows: DOM parse %.1f ms, setDataJson %.1f ms: %.2fx\n", rows, dom, load,
                        load / dom);
    }
    // Empty when the memory benchmark was filtered out, and then nothing is printed.
    for (const auto& [name, value] : reporter.bytesPerRow)
        std::printf("  %s: %.1f bytes per row\n", name.c_str(), value);
    benchmark::Shutdown();
    return 0;
}
