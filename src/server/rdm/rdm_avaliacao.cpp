#include "server/rdm/rdm_avaliacao.h"

#include "core/column_widths.h"
#include "core/dates.h"
#include "core/errors.h"
#include "rpc/write_methods.h"
#include "server/auth/session.h"
#include "server/rdm/audit_log.h"
#include "server/rdm/change_set_applier.h"
#include "server/rdm/code_list.h"
#include "server/rdm/packet_writer.h"
#include "server/rdm/parallel_list.h"
#include "server/rdm/rdm_call.h"
#include "server/rdm/sorted_rows.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace qrv::server {
namespace {

using core::Value;
using rpc::CallContext;
using rpc::Result;
using Kind = PacketWriter::Kind;
using Col = TableSpec::Column;
using P = rpc::Dispatcher::Param;
namespace width = core::width;

[[noreturn]] void refuse(const QString& text)
{
    throw core::Error(text);
}

std::string isoDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

bool isAll(const Value& flag)
{
    return flag.asText().trimmed() == QLatin1String("T");
}

bool isBlankDate(const QString& text)
{
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('/'))
            return false;
    return true;
}

// In-list over a JSON array parameter: a value, never SQL.
std::string inList(Dialect d, const std::string& placeholder)
{
    if (d == Dialect::Sqlite)
        return "(SELECT value FROM json_each(" + placeholder + "))";
    return "(SELECT json_array_elements_text(CAST(" + placeholder + " AS json)))";
}

Result packet(PacketWriter& w)
{
    Result r;
    r.data = w.finish();
    return r;
}

Result done()
{
    return Result{};
}

const PacketWriter::Layout& candidateFields()
{
    static const PacketWriter::Layout f{{"DTAVALCAND", Kind::Date, 0},
                                        {"CDCAND", Kind::String, width::CDCAND},
                                        {"NMCANDI", Kind::String, width::NMCANDI},
                                        {"NMSITUCAND", Kind::String, width::NMSITUCAND},
                                        {"DSGRAUQUACAN", Kind::String, width::DSGRAUQUACAN}};
    return f;
}

const TableSpec& testCandSpec()
{
    static const TableSpec layout{"TESTCAND",
                                  {{"CDEMPRESA", Col::Kind::Text, width::CDEMPRESA, true},
                                   {"CDCAND", Col::Kind::Text, width::CDCAND, true, "CANDIDATO", "CDCAND",
                                    "Candidato %1 não cadastrado."},
                                   {"CDTESTE", Col::Kind::Text, width::CDTESTE, true, "TESTESELEC", "CDTESTE",
                                    "Teste %1 não cadastrado."},
                                   {"DTTESTCAND", Col::Kind::Date, 0, true},
                                   {"NRNTTESTCAND", Col::Kind::Text, width::NRNTTESTCAND},
                                   {"DSOBTESTCAND", Col::Kind::Text, width::DSOBTESTCAND},
                                   {"CDSITUCAND", Col::Kind::Text, width::CDSITUCAND, false, "SITUCAND",
                                    "CDSITUCAND", "Situação %1 não cadastrada."},
                                   {"CDOPERADOR", Col::Kind::Text, width::CDOPERADOR},
                                   {"DSGRAUQUALIFIC", Col::Kind::Text, width::DSGRAUQUALIFIC}},
                                  {"NMTESTE", "NMSITUCAND", "NMOPERADOR"},
                                  "CDEMPRESA",
                                  "CDOPERADOR",
                                  false};
    return layout;
}

const TableSpec& avalCandSpec()
{
    static const TableSpec layout{"AVALCAND",
                                  {{"CDEMPRESA", Col::Kind::Text, width::CDEMPRESA, true},
                                   {"CDCAND", Col::Kind::Text, width::CDCAND, true, "CANDIDATO", "CDCAND",
                                    "Candidato %1 não cadastrado."},
                                   {"DTAVALCAND", Col::Kind::Date, 0, true},
                                   {"DSGRAUQUACAN", Col::Kind::Text, width::DSGRAUQUACAN},
                                   {"DSOBSAVACAND", Col::Kind::Text, width::DSOBSAVACAND}},
                                  {},
                                  "CDEMPRESA",
                                  nullptr,
                                  true};
    return layout;
}

QString ora02292(const QString& candidate)
{
    return QStringLiteral(
               "ORA-02292: restrição de integridade violada - o candidato %1 tem admissão (ADMISSAO) "
               "que faz referência às suas avaliações; elas não podem ser excluídas.")
        .arg(candidate);
}

} // namespace

RdmAvaliacao::RdmAvaliacao(ConnectionPool& pool, std::chrono::seconds keyRetention,
                           std::int64_t maxKeysPerOperator, ParallelList::Options lists)
    : m_pool(pool), m_once(keyRetention, maxKeysPerOperator), m_parallel(pool, lists)
{
}

void RdmAvaliacao::registerIn(rpc::Dispatcher& d)
{
    const QString obj = QString::fromLatin1(kObjectName);
    // A write is applied once per Idempotency-Key.
    const auto add = [this, &d, obj](const char* name, std::vector<P> signature,
                                     Result (RdmAvaliacao::*m)(CallContext&, const Params&)) {
        const QString method = QString::fromLatin1(name);
        const bool exactlyOnce = rpc::WriteMethods::isWrite(obj, method);
        d.add(obj, method, std::move(signature),
              rdm::refusingDbFailures([this, m, exactlyOnce](CallContext& ctx, const Params& p) {
                  if (exactlyOnce)
                      return m_once.run(m_pool.local(), ctx, [&] { return (this->*m)(ctx, p); });
                  return (this->*m)(ctx, p);
              }));
    };
    add("GetCandidato", {P::Text, P::Text, P::Text}, &RdmAvaliacao::GetCandidato);
    add("GetTeste", {P::Text, P::Text}, &RdmAvaliacao::GetTeste);
    add("GetAvaliacao", {P::Text, P::Text}, &RdmAvaliacao::GetAvaliacao);
    add("GetSituCand", {P::Text, P::Text}, &RdmAvaliacao::GetSituCand);
    add("GetAuxFiltro", {P::Text, P::Text, P::Text, P::Text, P::Text, P::Text, P::Text, P::Text},
        &RdmAvaliacao::GetAuxFiltro);
    add("GetVdDtTeste", {P::Text, P::Text, P::Text, P::Text}, &RdmAvaliacao::GetVdDtTeste);
    add("GetVdDtAval", {P::Text, P::Text, P::Date}, &RdmAvaliacao::GetVdDtAval);
    add("SetTestCand", {P::Packet}, &RdmAvaliacao::SetTestCand);
    add("SetAvaliacao", {P::Packet}, &RdmAvaliacao::SetAvaliacao);
    add("SetSituCand", {P::Text, P::Text, P::Text}, &RdmAvaliacao::SetSituCand);
    add("SetDelAval", {P::Text, P::Text}, &RdmAvaliacao::SetDelAval);
}

namespace {

// Which candidate codes pass, asked in the order of a pass over CANDIDATO. A list in the byte order
// SQLite keeps its keys in (the filter builds its lists from packets in that order) is walked
// alongside the pass; any other list goes through a hash set. No list: every code passes.
class CodeFilter {
public:
    // from: the first code the pass asks about is not below it.
    CodeFilter(DbConnection& db, const CodeList* list, std::string_view from = {}) : m_list(list)
    {
        if (!list)
            return;
        const auto& codes = list->codes();
        m_walk = db.dialect() == Dialect::Sqlite && std::is_sorted(codes.begin(), codes.end());
        if (m_walk)
            m_at =
                static_cast<std::size_t>(std::lower_bound(codes.begin(), codes.end(), from) - codes.begin());
        else {
            m_set.reserve(codes.size() * 2);
            m_set.insert(codes.begin(), codes.end());
        }
    }
    bool passes(std::string_view code)
    {
        if (!m_list)
            return true;
        if (!m_walk)
            return m_set.count(code) != 0;
        const auto& codes = m_list->codes();
        while (m_at < codes.size() && codes[m_at] < code)
            ++m_at;
        return m_at < codes.size() && codes[m_at] == code;
    }

private:
    const CodeList* m_list;
    bool m_walk = false;
    std::size_t m_at = 0;
    std::unordered_set<std::string_view> m_set;
};

// One statement with its parameters, numbered as they are added: both databases refuse an unused
// one.
class Statement {
public:
    explicit Statement(DbConnection& db, std::string sql) : m_db(db), m_sql(std::move(sql)) {}
    Statement& operator<<(std::string_view text)
    {
        m_sql += text;
        return *this;
    }
    // A placeholder for v.
    std::string param(std::string_view v)
    {
        m_params.emplace_back(v);
        std::string placeholder = "$";
        placeholder += std::to_string(m_params.size());
        return placeholder;
    }
    // "IN <the codes>", the codes one parameter.
    std::string in(const CodeList& codes) { return "IN " + inList(m_db.dialect(), param(codes.json())); }
    // " AND <column> >= from" where the range has a start (`where`: the first condition of the
    // statement). Its end is where the caller's pass stops (pastEnd): cheaper than the database
    // testing every row of every scan against it.
    Statement& within(std::string_view column, const CodeRange& range, bool where = false)
    {
        if (!range.from.empty())
            *this << (where ? " WHERE " : " AND ") << column << " >= " << param(range.from);
        return *this;
    }
    std::unique_ptr<DbRows> run() { return m_db.query(m_sql, m_params); }

private:
    DbConnection& m_db;
    std::string m_sql;
    std::vector<DbParam> m_params;
};

// Whether a pass in code order has gone past the range it reads.
bool pastEnd(const CodeRange& range, std::string_view code)
{
    return !range.to.empty() && code >= range.to;
}

// The current row's code of an ordered scan, read once per row; none after the last.
std::optional<std::string_view> nextCode(DbRows* rows)
{
    return rows && rows->next() ? std::optional(rows->text(0)) : std::nullopt;
}

// The candidate list in one ordered pass over CANDIDATO, the company's evaluations and its
// situations, merged here: linear in the size of the tables, whatever the length of the list. All
// three come ordered by CDCAND in the database's own order, and the evaluations and situations name
// only candidates that exist (foreign keys), so a merge needs equality only. The evaluations come
// in date order within a candidate and the last one is the latest (a plain index scan: a grouped
// MAX costs SQLite a copy of every row); situation names come from SITUCAND read once, not joined
// per row. `narrowed`: each scan reads only the list's codes, by index (a short list); otherwise
// `wanted` (null: all) picks the codes in passing. `range`: only the candidates whose codes it holds.
void listCandidates(DbConnection& db, const std::string& emp, const CodeList* narrowed,
                    const CodeList* wanted, PacketWriter& out, const CodeRange& range = {})
{
    CodeFilter keep(db, wanted, range.from);
    Transaction snapshot(db, false); // the reads see one state
    std::unordered_map<std::string, std::string> situationNames;
    {
        auto names = db.query("SELECT CDSITUCAND, NMSITUCAND FROM SITUCAND");
        while (names->next())
            situationNames.emplace(names->text(0), names->text(1));
    }
    Statement cands(db, "SELECT CDCAND, NMCANDI FROM CANDIDATO");
    Statement evals(db, "SELECT CDCAND, DTAVALCAND, DSGRAUQUACAN FROM AVALCAND WHERE CDEMPRESA = ");
    Statement situs(db, "SELECT CDCAND, CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = ");
    evals << evals.param(emp);
    situs << situs.param(emp);
    if (narrowed) {
        cands << " WHERE CDCAND " << cands.in(*narrowed);
        evals << " AND CDCAND " << evals.in(*narrowed);
        situs << " AND CDCAND " << situs.in(*narrowed);
    }
    cands.within("CDCAND", range, !narrowed);
    evals.within("CDCAND", range);
    situs.within("CDCAND", range);
    auto candRows = (cands << " ORDER BY CDCAND").run();
    auto evalRows = (evals << " ORDER BY CDCAND, DTAVALCAND").run();
    auto situRows = (situs << " ORDER BY CDCAND").run();

    std::optional<std::string_view> evalCode = nextCode(evalRows.get());
    std::optional<std::string_view> situCode = nextCode(situRows.get());
    std::string lastDate, lastGrade;
    bool lastGradeNull = false;
    std::vector<std::optional<std::string_view>> row(5);
    while (candRows->next()) {
        const std::string_view code = candRows->text(0);
        if (pastEnd(range, code))
            break;
        const bool wantedHere = keep.passes(code);
        bool evalHere = false;
        while (evalCode && *evalCode == code) {
            if (wantedHere) {
                lastDate.assign(evalRows->text(1));
                const auto grade = evalRows->textOrNull(2);
                lastGradeNull = !grade;
                lastGrade.assign(grade.value_or(std::string_view()));
            }
            evalHere = true;
            evalCode = nextCode(evalRows.get());
        }
        const bool situHere = situCode && *situCode == code;
        if (wantedHere) {
            row[0] = evalHere ? std::optional<std::string_view>(lastDate) : std::nullopt;
            row[1] = code;
            row[2] = candRows->textOrNull(1);
            row[3] = std::nullopt;
            if (situHere) {
                const auto name = situationNames.find(std::string(situRows->text(1)));
                if (name != situationNames.end())
                    row[3] = std::string_view(name->second);
            }
            row[4] = evalHere && !lastGradeNull ? std::optional<std::string_view>(lastGrade) : std::nullopt;
            out.addRow(row);
        }
        if (situHere)
            situCode = nextCode(situRows.get());
    }
    snapshot.commit();
}

// Whether a list's codes are read by index: a short list, or one that asks for a small share of all
// candidates; otherwise whole scans pick them in passing.
bool readByIndex(DbConnection& db, const CodeList& codes)
{
    constexpr std::size_t kIndexedUpTo = 2000;
    return codes.size() <= kIndexedUpTo ||
           static_cast<std::int64_t>(codes.size()) * 8 < db.scalarInt("SELECT COUNT(*) FROM CANDIDATO");
}

} // namespace

// GetCandidato(filter, company, all): every candidate when all is "T", else those whose codes are in
// the filter; with the latest evaluation in the company and the situation there.
Result RdmAvaliacao::GetCandidato(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[1]);
    PacketWriter out(candidateFields(), ctx.memory);
    DbConnection& db = m_pool.local();
    // A whole scan (every candidate, or a long list picked in passing), in parts where it pays.
    const auto scanAll = [&](const CodeList* wanted) {
        const auto part = [&](DbConnection& on, const CodeRange& range, PacketWriter& to) {
            listCandidates(on, emp, nullptr, wanted, to, range);
        };
        if (!m_parallel.write(db, out, part))
            listCandidates(db, emp, nullptr, wanted, out);
    };
    if (isAll(p[2])) {
        scanAll(nullptr);
        return packet(out);
    }
    const CodeList codes(p[0].asText());
    if (codes.isEmpty())
        return packet(out);
    if (readByIndex(db, codes))
        listCandidates(db, emp, &codes, nullptr, out);
    else
        scanAll(&codes);
    return packet(out);
}

Result RdmAvaliacao::GetTeste(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[0]);
    const std::string cand = p[1].asText().toStdString();
    static const PacketWriter::Layout layout{{"CDEMPRESA", Kind::String, width::CDEMPRESA},
                                             {"CDCAND", Kind::String, width::CDCAND},
                                             {"CDTESTE", Kind::String, width::CDTESTE},
                                             {"NMTESTE", Kind::String, width::NMTESTE},
                                             {"DTTESTCAND", Kind::Date, 0},
                                             {"NRNTTESTCAND", Kind::String, width::NRNTTESTCAND},
                                             {"DSOBTESTCAND", Kind::String, width::DSOBTESTCAND},
                                             {"CDSITUCAND", Kind::String, width::CDSITUCAND},
                                             {"NMSITUCAND", Kind::String, width::NMSITUCAND},
                                             {"CDOPERADOR", Kind::String, width::CDOPERADOR},
                                             {"DSGRAUQUALIFIC", Kind::String, width::DSGRAUQUALIFIC},
                                             {"NMOPERADOR", Kind::String, width::NMOPERADOR}};
    PacketWriter out(layout, ctx.memory);
    const DbParam params[] = {std::string_view(emp), std::string_view(cand)};
    static const std::string select =
        "SELECT t.CDEMPRESA, t.CDCAND, t.CDTESTE, ts.NMTESTE, t.DTTESTCAND, t.NRNTTESTCAND, t.DSOBTESTCAND,"
        " t.CDSITUCAND, s.NMSITUCAND, t.CDOPERADOR, t.DSGRAUQUALIFIC, o.NMOPERADOR"
        " FROM TESTCAND t"
        " LEFT JOIN TESTESELEC ts ON ts.CDTESTE = t.CDTESTE"
        " LEFT JOIN SITUCAND s ON s.CDSITUCAND = t.CDSITUCAND"
        " LEFT JOIN OPERADOR o ON o.CDOPERADOR = t.CDOPERADOR"
        " WHERE t.CDEMPRESA = $1 AND t.CDCAND = $2";
    static const std::string ordered = select + " ORDER BY t.DTTESTCAND, t.CDTESTE";
    DbConnection& db = m_pool.local();
    // A candidate's few tests: SQLite's sorter would cost a fifth of the call, so SQLite's rows
    // are put in that order here. Both keys are texts: CDTESTE by its type, DTTESTCAND as written
    // (a date stored as a number is refused by the packet whatever its place). PostgreSQL sorts
    // in its own collation.
    if (db.dialect() == Dialect::Sqlite) {
        auto rows = db.query(select, params);
        SortedRows sorted(*rows, {4, 2}); // DTTESTCAND, CDTESTE
        out.addRows(sorted);
    } else {
        out.addRows(*db.query(ordered, params));
    }
    return packet(out);
}

Result RdmAvaliacao::GetAvaliacao(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[0]);
    const std::string cand = p[1].asText().toStdString();
    static const PacketWriter::Layout layout{{"DTAVALCAND", Kind::Date, 0},
                                             {"DSOBSAVACAND", Kind::String, width::DSOBSAVACAND},
                                             {"DSGRAUQUACAN", Kind::String, width::DSGRAUQUACAN},
                                             {"CDCAND", Kind::String, width::CDCAND},
                                             {"CDEMPRESA", Kind::String, width::CDEMPRESA}};
    PacketWriter out(layout, ctx.memory);
    const DbParam params[] = {std::string_view(emp), std::string_view(cand)};
    auto rows =
        m_pool.local().query("SELECT DTAVALCAND, DSOBSAVACAND, DSGRAUQUACAN, CDCAND, CDEMPRESA FROM AVALCAND"
                             " WHERE CDEMPRESA = $1 AND CDCAND = $2 ORDER BY DTAVALCAND",
                             params);
    out.addRows(*rows);
    return packet(out);
}

Result RdmAvaliacao::GetSituCand(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[0]);
    const std::string cand = p[1].asText().toStdString();
    static const PacketWriter::Layout layout{
        {"CDEMPRESA", Kind::String, width::CDEMPRESA},
        {"CDCAND", Kind::String, 10}, // 10 here, as the screen's situation set has it
        {"CDSITUCAND", Kind::String, width::CDSITUCAND},
        {"NMSITUCAND", Kind::String, width::NMSITUCAND}};
    PacketWriter out(layout, ctx.memory);
    const DbParam params[] = {std::string_view(emp), std::string_view(cand)};
    auto rows = m_pool.local().query(
        "SELECT sc.CDEMPRESA, sc.CDCAND, sc.CDSITUCAND, s.NMSITUCAND FROM SITUACAOCAND sc"
        " LEFT JOIN SITUCAND s ON s.CDSITUCAND = sc.CDSITUCAND"
        " WHERE sc.CDEMPRESA = $1 AND sc.CDCAND = $2",
        params);
    out.addRows(*rows);
    return packet(out);
}

namespace {

// GetAuxFiltro's criteria, as read from its arguments.
struct AuxCriteria {
    std::string emp;
    const CodeList* candidates; // the candidate list, empty when none
    const CodeList* tests;
    const CodeList* situations;
    bool allDates = true;
    std::string start, end; // ISO dates, when !allDates
    bool bySituation = false;
    bool byTest() const { return !tests->isEmpty() || !allDates; }
    bool byCandidate() const { return !candidates->isEmpty(); }
};

// The candidates that meet every criterion, in one ordered pass over the candidates merged with the
// ordered codes that pass the test and situation criteria. `narrowed`: each scan reads only the
// list's codes, by index; otherwise `wanted` (null: all) picks the candidates in passing. `range`:
// only the candidates whose codes it holds.
void filterCandidates(DbConnection& db, const AuxCriteria& c, const CodeList* narrowed,
                      const CodeList* wanted, PacketWriter& out, const CodeRange& range = {})
{
    const bool byTest = c.byTest();
    CodeFilter keep(db, wanted, range.from);
    Transaction snapshot(db, false); // the reads see one state
    std::unique_ptr<DbRows> tested, situated;
    if (byTest) {
        // The candidates with a test result that meets the test criterion, in key order: a
        // candidate's several results come one after another and the merge steps over them (cheaper
        // than SQLite's DISTINCT comparing every row).
        Statement q(db, "SELECT t.CDCAND FROM TESTCAND t WHERE t.CDEMPRESA = ");
        q << q.param(c.emp);
        if (narrowed)
            q << " AND t.CDCAND " << q.in(*narrowed);
        q.within("t.CDCAND", range);
        if (!c.tests->isEmpty())
            q << " AND t.CDTESTE " << q.in(*c.tests);
        if (!c.allDates) {
            // SQLite: the column's NUMERIC affinity would have the date text tried as a number on
            // every comparison; "+" drops the affinity and the texts compare as they are.
            const char* column = db.dialect() == Dialect::Sqlite ? "+t.DTTESTCAND" : "t.DTTESTCAND";
            q << " AND " << column << " >= " << q.param(c.start) << " AND " << column
              << " <= " << q.param(c.end);
        }
        tested = (q << " ORDER BY t.CDCAND").run();
    }
    if (c.bySituation) {
        Statement q(db, "SELECT s.CDCAND FROM SITUACAOCAND s WHERE s.CDEMPRESA = ");
        q << q.param(c.emp);
        if (narrowed)
            q << " AND s.CDCAND " << q.in(*narrowed);
        q.within("s.CDCAND", range);
        q << " AND s.CDSITUCAND " << q.in(*c.situations);
        situated = (q << " ORDER BY s.CDCAND").run();
    }
    Statement candQuery(db, "SELECT CDCAND, NMCANDI FROM CANDIDATO");
    if (narrowed)
        candQuery << " WHERE CDCAND " << candQuery.in(*narrowed);
    candQuery.within("CDCAND", range, !narrowed);
    auto cands = (candQuery << " ORDER BY CDCAND").run();

    std::optional<std::string_view> testedCode = nextCode(tested.get());
    std::optional<std::string_view> situatedCode = nextCode(situated.get());
    const std::string_view marked = c.byCandidate() ? "S" : "N";
    std::vector<std::optional<std::string_view>> row(3);
    while (cands->next()) {
        if (byTest && !testedCode)
            break; // no later candidate can pass
        if (c.bySituation && !situatedCode)
            break;
        const std::string_view code = cands->text(0);
        if (pastEnd(range, code))
            break;
        const bool testedHere = testedCode && *testedCode == code;
        const bool situatedHere = situatedCode && *situatedCode == code;
        if ((!byTest || testedHere) && (!c.bySituation || situatedHere) && keep.passes(code)) {
            row[0] = marked;
            row[1] = code;
            row[2] = cands->textOrNull(1);
            out.addRow(row);
        }
        while (testedCode && *testedCode == code)
            testedCode = nextCode(tested.get());
        if (situatedHere)
            situatedCode = nextCode(situated.get());
    }
    snapshot.commit();
}

} // namespace

// GetAuxFiltro(company, candidates, tests, start, end, allDates, situations, allSituations): the
// candidates that meet every criterion in force. The statements are put together from fixed pieces
// chosen by which criteria are in force; every value is a parameter. A short candidate list narrows
// each scan to its codes, by index; a whole scan goes in parts where it pays.
Result RdmAvaliacao::GetAuxFiltro(CallContext& ctx, const Params& p)
{
    std::string emp = rdm::companyArgument(ctx, p[0]);
    const CodeList candidates(p[1].asText());
    const CodeList tests(p[2].asText());
    const CodeList situations(p[6].asText());
    AuxCriteria c{std::move(emp), &candidates, &tests, &situations};
    c.allDates = isAll(p[5]);
    c.bySituation = !isAll(p[7]);
    if (!c.allDates) {
        const auto from = core::dates::parseDdMmYyyy(p[3].asText().trimmed());
        const auto to = core::dates::parseDdMmYyyy(p[4].asText().trimmed());
        if (!from)
            refuse(QStringLiteral("Período inválido: data inicial \"%1\".").arg(p[3].asText().left(20)));
        if (!to)
            refuse(QStringLiteral("Período inválido: data final \"%1\".").arg(p[4].asText().left(20)));
        c.start = isoDate(*from);
        c.end = isoDate(*to);
    }

    static const PacketWriter::Layout layout{{"IDMARCADO", Kind::String, 1},
                                             {"CDCAND", Kind::String, width::CDCAND},
                                             {"NMCANDI", Kind::String, width::NMCANDI}};
    PacketWriter out(layout, ctx.memory);
    DbConnection& db = m_pool.local();
    if (c.byCandidate() && readByIndex(db, candidates)) {
        filterCandidates(db, c, &candidates, nullptr, out);
        return packet(out);
    }
    const CodeList* wanted = c.byCandidate() ? &candidates : nullptr;
    const auto part = [&](DbConnection& on, const CodeRange& range, PacketWriter& to) {
        filterCandidates(on, c, nullptr, wanted, to, range);
    };
    if (!m_parallel.write(db, out, part))
        filterCandidates(db, c, nullptr, wanted, out);
    return packet(out);
}

// GetVdDtTeste(company, candidate, test, date as dd/mm/yyyy): the candidate's results of that test
// on that date. No test or no date: nothing to compare, no rows.
Result RdmAvaliacao::GetVdDtTeste(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[0]);
    static const PacketWriter::Layout layout{{"DTTESTCAND", Kind::Date, 0}};
    PacketWriter out(layout, ctx.memory);
    const QString dateText = p[3].asText();
    if (p[2].asText().trimmed().isEmpty() || isBlankDate(dateText))
        return packet(out);
    const auto date = core::dates::parseShortDate(dateText);
    if (!date)
        refuse(QStringLiteral("Data inválida: \"%1\".").arg(dateText.left(20)));
    const std::string cand = p[1].asText().toStdString();
    const std::string test = p[2].asText().toStdString();
    const std::string day = isoDate(*date);
    const DbParam params[] = {std::string_view(emp), std::string_view(cand), std::string_view(test),
                              std::string_view(day)};
    auto rows =
        m_pool.local().query("SELECT DTTESTCAND FROM TESTCAND"
                             " WHERE CDEMPRESA = $1 AND CDCAND = $2 AND CDTESTE = $3 AND DTTESTCAND = $4",
                             params);
    out.addRows(*rows);
    return packet(out);
}

// GetVdDtAval(company, candidate, date): the candidate's evaluations on the day of `date`.
Result RdmAvaliacao::GetVdDtAval(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[0]);
    const double ole = p[2].asDate();
    // 1 Jan 0001 .. 31 Dec 9999 in days since 30 Dec 1899.
    if (!std::isfinite(ole) || ole < -693593 || ole >= 2958466)
        refuse(QStringLiteral("Data inválida."));
    const QDate date = core::dates::fromOle(ole).date();
    if (!date.isValid())
        refuse(QStringLiteral("Data inválida."));
    const std::string cand = p[1].asText().toStdString();
    const std::string day = isoDate(date);
    static const PacketWriter::Layout layout{{"DTAVALCAND", Kind::Date, 0}};
    PacketWriter out(layout, ctx.memory);
    const DbParam params[] = {std::string_view(emp), std::string_view(cand), std::string_view(day)};
    auto rows = m_pool.local().query("SELECT DTAVALCAND FROM AVALCAND"
                                     " WHERE CDEMPRESA = $1 AND CDCAND = $2 AND DTAVALCAND = $3",
                                     params);
    out.addRows(*rows);
    return packet(out);
}

Result RdmAvaliacao::SetTestCand(CallContext& ctx, const Params& p)
{
    ChangeSetApplier(m_pool.local(), testCandSpec(), rdm::sessionOf(ctx)).apply(p[0].packetJson());
    return done();
}

Result RdmAvaliacao::SetAvaliacao(CallContext& ctx, const Params& p)
{
    ChangeSetApplier(m_pool.local(), avalCandSpec(), rdm::sessionOf(ctx)).apply(p[0].packetJson());
    return done();
}

// SetSituCand(candidate, company, situation): sets the candidate's situation in the company; an
// empty situation clears it.
Result RdmAvaliacao::SetSituCand(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[1]);
    const std::string cand = rdm::codeArgument(p[0], 12, QStringLiteral("O código do candidato"));
    const std::string situ =
        rdm::codeArgument(Value::text(p[2].asText().trimmed()), 2, QStringLiteral("O código da situação"));
    const QString candText = p[0].asText();
    if (cand.empty())
        refuse(QStringLiteral("O candidato deve ser informado."));

    DbConnection& db = m_pool.local();
    Transaction tx(db, true);
    const DbParam c[] = {std::string_view(cand)};
    if (!db.exists("SELECT 1 FROM CANDIDATO WHERE CDCAND = $1", c))
        refuse(QStringLiteral("Candidato %1 não cadastrado.").arg(candText));
    if (!situ.empty()) {
        const DbParam s[] = {std::string_view(situ)};
        if (!db.exists("SELECT 1 FROM SITUCAND WHERE CDSITUCAND = $1", s))
            refuse(QStringLiteral("Situação %1 não cadastrada.").arg(QString::fromStdString(situ)));
    }
    const DbParam key[] = {std::string_view(emp), std::string_view(cand)};
    std::optional<std::string> before;
    {
        auto rows = db.query("SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = $1 AND CDCAND = $2", key);
        if (rows->next())
            before = std::string(rows->text(0));
    }
    const std::optional<std::string> after = situ.empty() ? std::nullopt : std::optional<std::string>(situ);
    if (before != after) {
        if (after) {
            const DbParam up[] = {std::string_view(emp), std::string_view(cand), std::string_view(situ)};
            db.exec("INSERT INTO SITUACAOCAND (CDEMPRESA, CDCAND, CDSITUCAND) VALUES ($1, $2, $3)"
                    " ON CONFLICT (CDEMPRESA, CDCAND) DO UPDATE SET CDSITUCAND = excluded.CDSITUCAND",
                    up);
        } else {
            db.exec("DELETE FROM SITUACAOCAND WHERE CDEMPRESA = $1 AND CDCAND = $2", key);
        }
        const AuditLog::Values k{{"CDEMPRESA", emp}, {"CDCAND", cand}};
        const char kind = !before ? 'I' : (!after ? 'D' : 'U');
        AuditLog::write(db, rdm::sessionOf(ctx).operatorCode, "SITUACAOCAND", kind, k,
                        before ? AuditLog::Values{{"CDSITUCAND", before}} : AuditLog::Values{},
                        after ? AuditLog::Values{{"CDSITUCAND", after}} : AuditLog::Values{});
    }
    tx.commit();
    return done();
}

// SetDelAval(company, candidate): deletes all the candidate's evaluations in the company, audited;
// refused while an admission refers to one of them.
Result RdmAvaliacao::SetDelAval(CallContext& ctx, const Params& p)
{
    const std::string emp = rdm::companyArgument(ctx, p[0]);
    const std::string cand = rdm::codeArgument(p[1], 12, QStringLiteral("O código do candidato"));
    DbConnection& db = m_pool.local();
    Transaction tx(db, true);
    const DbParam key[] = {std::string_view(emp), std::string_view(cand)};
    if (db.exists("SELECT 1 FROM ADMISSAO WHERE CDEMPRESA = $1 AND CDCAND = $2", key))
        refuse(ora02292(p[1].asText()));

    struct Row {
        std::string date;
        std::optional<std::string> grade, comment;
    };
    std::vector<Row> removed;
    try {
        auto rows = db.query("DELETE FROM AVALCAND WHERE CDEMPRESA = $1 AND CDCAND = $2"
                             " RETURNING DTAVALCAND, DSGRAUQUACAN, DSOBSAVACAND",
                             key);
        while (rows->next()) {
            Row r{std::string(rows->text(0)), {}, {}};
            if (!rows->isNull(1))
                r.grade = std::string(rows->text(1));
            if (!rows->isNull(2))
                r.comment = std::string(rows->text(2));
            removed.push_back(std::move(r));
        }
    } catch (const DbError& e) {
        if (e.kind() == DbError::Kind::ForeignKey)
            refuse(ora02292(p[1].asText()));
        throw;
    }
    for (const Row& r : removed) {
        const AuditLog::Values k{{"CDEMPRESA", emp}, {"CDCAND", cand}, {"DTAVALCAND", r.date}};
        const AuditLog::Values old{{"CDEMPRESA", emp},
                                   {"CDCAND", cand},
                                   {"DTAVALCAND", r.date},
                                   {"DSGRAUQUACAN", r.grade},
                                   {"DSOBSAVACAND", r.comment}};
        AuditLog::write(db, rdm::sessionOf(ctx).operatorCode, "AVALCAND", 'D', k, old, {});
    }
    tx.commit();
    return done();
}

} // namespace qrv::server
