// The candidate list's extras on a million rows: sorting by a title (target <= 300 ms) and export
// through the real export path with its progress dialog, to CSV (target <= 0.6 s) and to a workbook
// (target <= 3 s), each beside a baseline measured in the same run (one pass reading the column;
// writing the same bytes raw; the same cells straight through libxlsxwriter, and through the
// export's own workbook writer).
#include "framework/dialogs/list_export.h"
#include "framework/services/xlsx_table_writer.h"
#include "framework/widgets/db_grid.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <xlsxwriter.h>

using namespace qrv;
using core::FieldType;

namespace {

const char* const kFirst[] = {"Ana",  "Bruno", "Carla",   "Daniel", "Eduarda", "Fábio",  "Gustavo", "Helena",
                              "Íris", "João",  "Larissa", "Márcio", "Natália", "Otávio", "Paula",   "Renato"};
const char* const kLast[] = {"Souza",   "Lima",      "Rocha",   "Alves",   "Costa",
                             "Dias",    "Conceição", "Ribeiro", "Araújo",  "Gonçalves",
                             "Pereira", "Melo",      "Barbosa", "Cardoso", "Teixeira"};
const char* const kSitu[] = {"Em Análise", "Aprovado", "Reprovado", "Contratado"};
const char* const kQual[] = {"Apto", "Apto com ressalvas", "Em observação", "Inapto"};

// A candidate list packet as GetCandidato answers it, rows in code order.
std::string candidatePacket(int rows)
{
    // The fixed seed gives a build the same list at each run, so its figures can be compared.
    // Several rng() calls share one argument list below, and C++ leaves their order open, so
    // another compiler may deal the same draws out differently.
    std::mt19937 rng(17);
    std::string s =
        R"({"fields":[{"name":"DTAVALCAND","type":"datetime"},{"name":"CDCAND","type":"string","size":12},)"
        R"({"name":"NMCANDI","type":"string","size":40},{"name":"NMSITUCAND","type":"string","size":20},)"
        R"({"name":"DSGRAUQUACAN","type":"string","size":100}],"rows":[)";
    // The longest row these texts can give is a little over 100 bytes, so 110 a row, 110 MB for a
    // million, lets the string grow without being moved.
    s.reserve(size_t(rows) * 110);
    char buf[256];
    for (int i = 0; i < rows; ++i) {
        // One draw decides both the date and the qualification: a candidate has the two of them or
        // neither.
        const bool evaluated = rng() % 100 < 85;
        std::string date = "null";
        if (evaluated) {
            // Days stop at 28 so that each month has them; the years run from 2019 to 2026. The
            // quotes belong to the text, which lets a missing date go in as a bare null.
            std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02dT00:00:00\"", 2019 + int(rng() % 8),
                          1 + int(rng() % 12), 1 + int(rng() % 28));
            date = buf;
        }
        // The comma comes before each row but the first, and the last field gets its quotes only
        // with a value. A first row without an evaluation reads [null,"000001","Ana Souza
        // Lima","Aprovado",null]. Nothing is escaped, so the name tables must hold no quote or
        // backslash.
        std::snprintf(buf, sizeof buf, "%s[%s,\"%06d\",\"%s %s %s\",\"%s\",%s%s%s]", i ? "," : "",
                      date.c_str(), i + 1, kFirst[rng() % std::size(kFirst)], kLast[rng() % std::size(kLast)],
                      kLast[rng() % std::size(kLast)], kSitu[rng() % std::size(kSitu)], evaluated ? "\"" : "",
                      evaluated ? kQual[rng() % std::size(kQual)] : "null", evaluated ? "\"" : "");
        s += buf;
    }
    s += "]}";
    return s;
}

// The candidate grid as the screen lays it out, over a loaded list.
struct CandidateList {
    // The order of the members matters: they are destroyed from the last to the first, so the grid
    // goes before the source it shows, and the source before the data set it points to.
    core::ClientDataSet ds;
    core::DataSource src;
    fw::DBGrid grid;
    explicit CandidateList(int rows)
    {
        ds.addField("DTAVALCAND", FieldType::DateTime).displayLabel = QStringLiteral("Última Avaliação");
        ds.addField("CDCAND", FieldType::String, 12);
        ds.addField("NMCANDI", FieldType::String, 40);
        ds.addField("NMSITUCAND", FieldType::String, 20);
        ds.addField("DSGRAUQUACAN", FieldType::String, 100);
        src.setDataSet(&ds);
        grid.setDataSource(&src);
        grid.addColumn(QStringLiteral("CDCAND"), QStringLiteral("Código"), 68);
        grid.addColumn(QStringLiteral("NMCANDI"), QStringLiteral("Nome"), 192);
        grid.addColumn(QStringLiteral("DTAVALCAND"), QStringLiteral("Última Avaliação"), 85);
        grid.addColumn(QStringLiteral("NMSITUCAND"), QStringLiteral("Situação"), 110);
        grid.addColumn(QStringLiteral("DSGRAUQUACAN"), QStringLiteral("Qualificação"), 240);
        // Loaded last, when the fields exist and the grid is attached, as on a screen that opens
        // first and then gets its answer.
        ds.setDataJson(candidatePacket(rows));
    }
};

CandidateList& list(int rows)
{
    // Building a million rows takes long, so the benchmarks share one list and it is made again
    // only for another row count, which ends the life of the earlier reference. Being local, it is
    // first built inside a benchmark, after main has made the QApplication that a widget needs.
    static std::unique_ptr<CandidateList> cached;
    if (!cached || cached->ds.recordCount() != rows)
        cached = std::make_unique<CandidateList>(rows);
    // A sort left by an earlier benchmark is dropped, so each one starts from the packet's own
    // order.
    cached->ds.clearSort();
    return *cached;
}

// Baseline of the sort: one pass reading every name.
void BM_ReadNames(benchmark::State& state)
{
    CandidateList& l = list(int(state.range(0)));
    const int col = l.ds.fieldByName(QStringLiteral("NMCANDI")).index();
    for (auto _ : state) {
        qsizetype total = 0;
        // Records are numbered from 1, so the last one is recordCount() itself. Adding up the
        // lengths gives the pass a result that depends on each text read.
        for (int r = 1; r <= l.ds.recordCount(); ++r)
            total += l.ds.valueAt(r, col).toString().size();
        benchmark::DoNotOptimize(total);
    }
}

void sortBench(benchmark::State& state, const char* field, bool descending)
{
    CandidateList& l = list(int(state.range(0)));
    const int col = l.ds.fieldByName(QString::fromLatin1(field)).index();
    for (auto _ : state) {
        l.ds.sortBy(col, descending);
        // Going back to the loaded order is kept out of the time. Without it, the second pass
        // would be sorting a list that is already in order.
        state.PauseTiming();
        l.ds.clearSort();
        state.ResumeTiming();
    }
}
void BM_SortByName(benchmark::State& state)
{
    sortBench(state, "NMCANDI", false);
}
void BM_SortByNameDescending(benchmark::State& state)
{
    sortBench(state, "NMCANDI", true);
}
void BM_SortByDate(benchmark::State& state)
{
    sortBench(state, "DTAVALCAND", false);
}
void BM_SortBySituation(benchmark::State& state)
{
    sortBench(state, "NMSITUCAND", false);
}

// Baseline of the export: writing bytes of the same size straight to a file.
qint64 s_csvBytes = 0;
void BM_WriteRawBytes(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray chunk(1 << 20, 'x');
    for (auto _ : state) {
        QFile f(dir.filePath(QStringLiteral("raw.csv")));
        f.open(QIODevice::WriteOnly);
        // Whole chunks of 1 MiB, then the rest: 2.5 MiB goes out as 1, 1 and 0.5. The last
        // subtraction takes left below zero, so the test is for more than 0 and not for a
        // difference.
        for (qint64 left = s_csvBytes; left > 0; left -= chunk.size())
            f.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
        f.close();
    }
}

void exportBench(benchmark::State& state, const char* name)
{
    CandidateList& l = list(int(state.range(0)));
    QTemporaryDir dir;
    const QString file = dir.filePath(QString::fromLatin1(name));
    for (auto _ : state) {
        // Each pass writes to the same path. The CSV and the workbook benchmark differ only in the
        // file name they give, so it is the suffix that selects the format.
        if (!fw::ListExport(l.grid, nullptr).writeFile(file))
            state.SkipWithError("export failed");
    }
    // The size is read while dir is alive, since the temporary directory removes its files when it
    // goes out of scope.
    s_csvBytes = qMax(s_csvBytes, QFileInfo(file).size());
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1 << 20);
}
void BM_ExportCsv(benchmark::State& state)
{
    exportBench(state, "lista.csv");
}
void BM_ExportXlsx(benchmark::State& state)
{
    exportBench(state, "lista.xlsx");
}

// Beside the workbook export: the same cells, made beforehand, written straight through
// libxlsxwriter as the export calls it (constant memory, a date format, the titles bold). What is
// left between the two is the export's own work; the rest is the library's.
void BM_XlsxLibraryAlone(benchmark::State& state)
{
    CandidateList& l = list(int(state.range(0)));
    const int rows = l.ds.recordCount();
    std::vector<std::string> texts; // the four text columns, row by row
    std::vector<lxw_datetime> dates;
    // All texts and dates are converted before the timed loop, so the loop holds only calls to the
    // library.
    texts.reserve(size_t(rows) * 4);
    dates.reserve(size_t(rows));
    const int code = l.ds.fieldByName(QStringLiteral("CDCAND")).index();
    // This order fixes what t[0] to t[3] mean below: code, name, situation, qualification. The
    // date is kept apart because it is written as a number with a format.
    const int textFields[] = {code, l.ds.fieldByName(QStringLiteral("NMCANDI")).index(),
                              l.ds.fieldByName(QStringLiteral("NMSITUCAND")).index(),
                              l.ds.fieldByName(QStringLiteral("DSGRAUQUACAN")).index()};
    const int date = l.ds.fieldByName(QStringLiteral("DTAVALCAND")).index();
    for (int r = 1; r <= rows; ++r) {
        for (const int f : textFields)
            texts.push_back(l.ds.valueAt(r, f).toString().toStdString());
        // An invalid QDate answers 0 for its year, which is how the writing loop knows a candidate
        // without a date.
        const QDate d = l.ds.valueAt(r, date).toDateTime().date();
        dates.push_back({d.year(), d.month(), d.day(), 0, 0, 0});
    }
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("lista.xlsx")));
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    const char* const titles[] = {"Código", "Nome", "Última Avaliação", "Situação", "Qualificação"};
    for (auto _ : state) {
        lxw_workbook_options options{};
        // In this mode libxlsxwriter keeps only the current row in memory and writes it out when
        // the next begins, so the cells must come row after row; going back to an earlier row
        // would lose them.
        options.constant_memory = LXW_TRUE;
        // The option takes a plain char pointer, so tmp has to outlive the workbook.
        options.tmpdir = const_cast<char*>(tmp.constData());
        lxw_workbook* book = workbook_new_opt(file.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Lista");
        lxw_format* bold = workbook_add_format(book);
        format_set_bold(bold);
        lxw_format* day = workbook_add_format(book);
        format_set_num_format(day, "dd/mm/yyyy");
        for (lxw_col_t c = 0; c < 5; ++c)
            worksheet_write_string(sheet, 0, c, titles[c], bold);
        for (int r = 0; r < rows; ++r) {
            // Four texts a row: r = 2 starts at texts[8]. In the sheet they go to columns 0, 1, 3
            // and 4, as column 2 is the date.
            const std::string* t = &texts[size_t(r) * 4];
            // Row 0 holds the titles, so the data starts at 1. A million rows and the titles still
            // fit the 1 048 576 rows of a worksheet.
            const auto row = lxw_row_t(r + 1);
            worksheet_write_string(sheet, row, 0, t[0].c_str(), nullptr);
            worksheet_write_string(sheet, row, 1, t[1].c_str(), nullptr);
            if (dates[size_t(r)].year > 0)
                worksheet_write_datetime(sheet, row, 2, &dates[size_t(r)], day);
            worksheet_write_string(sheet, row, 3, t[2].c_str(), nullptr);
            // Candidates without an evaluation, about 15 in 100, get no cell here, just as they
            // get no date.
            if (!t[3].empty())
                worksheet_write_string(sheet, row, 4, t[3].c_str(), nullptr);
        }
        // Closing assembles the file and frees the workbook with its sheet and formats, so it
        // belongs in the measured time and none of those pointers may be used after it.
        if (workbook_close(book) != LXW_NO_ERROR)
            state.SkipWithError("workbook not written");
    }
    state.counters["file_MB"] = double(QFileInfo(QFile::decodeName(file)).size()) / (1 << 20);
}

// The same cells as the row above, as the export hands them over (UTF-8 texts, the date as shown),
// straight through the workbook writer: what is left between this and the export is the reading
// of the list.
void BM_XlsxWriterAlone(benchmark::State& state)
{
    CandidateList& l = list(int(state.range(0)));
    const int rows = l.ds.recordCount();
    std::vector<std::string> texts; // the five columns as shown, row by row
    texts.reserve(size_t(rows) * 5);
    // The -1 holds the date's place among the shown columns; the loop below turns it into text
    // such as 05/03/2021, or an empty text when there is no date.
    const int fields[] = {l.ds.fieldByName(QStringLiteral("CDCAND")).index(),
                          l.ds.fieldByName(QStringLiteral("NMCANDI")).index(), -1,
                          l.ds.fieldByName(QStringLiteral("NMSITUCAND")).index(),
                          l.ds.fieldByName(QStringLiteral("DSGRAUQUACAN")).index()};
    const int date = l.ds.fieldByName(QStringLiteral("DTAVALCAND")).index();
    for (int r = 1; r <= rows; ++r)
        for (const int f : fields)
            texts.push_back(f >= 0 ? l.ds.valueAt(r, f).toString().toStdString()
                                   : l.ds.valueAt(r, date)
                                         .toDateTime()
                                         .toString(QStringLiteral("dd/MM/yyyy"))
                                         .toStdString());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
    // One entry for each title, in the same order. The widths equal the grid's pixel widths
    // divided by 7: 68 gives 9.7 and 240 gives 34.3.
    const std::vector<fw::XlsxTableWriter::Column> columns = {{9.7, fw::CellKind::Text},
                                                              {27.4, fw::CellKind::Text},
                                                              {12.1, fw::CellKind::Date},
                                                              {15.7, fw::CellKind::Text},
                                                              {34.3, fw::CellKind::Text}};
    // One set of five views serves all rows. They point into texts, which must not grow or change
    // while the writer is being fed.
    std::vector<std::string_view> cells(5);
    for (auto _ : state) {
        fw::XlsxTableWriter writer(file, columns);
        writer.addRow({QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Última Avaliação"),
                       QStringLiteral("Situação"), QStringLiteral("Qualificação")});
        for (int r = 0; r < rows; ++r) {
            for (size_t c = 0; c < 5; ++c)
                cells[c] = texts[size_t(r) * 5 + c];
            writer.addRowUtf8(cells);
        }
        QString error;
        // Finishing is part of the measured work, and a false answer marks the benchmark as
        // failed.
        if (!writer.finish(error))
            state.SkipWithError("workbook not written");
    }
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1 << 20);
}

// Type-ahead's worst case: a text that no name starts with reads every row.
void BM_TypeAheadNoMatch(benchmark::State& state)
{
    CandidateList& l = list(int(state.range(0)));
    const int col = l.ds.fieldByName(QStringLiteral("NMCANDI")).index();
    for (auto _ : state)
        benchmark::DoNotOptimize(l.ds.findStartingWith(col, QStringLiteral("zz")));
}

} // namespace

BENCHMARK(BM_ReadNames)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByName)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByNameDescending)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBySituation)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Benchmarks run in the order they are registered, so this line must stay below BM_ExportCsv,
// whose file size it copies. It takes no row count because it never opens the list.
BENCHMARK(BM_WriteRawBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
// A fixed number of passes keeps the long workbook runs from being repeated until the library is
// satisfied with the time.
BENCHMARK(BM_ExportXlsx)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XlsxLibraryAlone)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XlsxWriterAlone)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TypeAheadNoMatch)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt picks its platform while QApplication is being constructed, so this has to come first. A
    // platform set by the user is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes its own options out of argv and the benchmark library takes its own next,
    // so whatever is left is a mistake and ends the program with 1.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
