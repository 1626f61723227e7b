/*
 * Turns a candidate's audit rows in one company into a packet with one row per changed field. The
 * read method runs the query and hands each database row to ChangeRows, which parses the three
 * JSON columns, pairs old with new values by name and adds the resulting rows to the packet
 * writer. The query's column order, the cell indexes in ChangeRows and the packet layout depend on
 * each other and must change together.
 */
#include "server/rdm/historico.h"

#include "server/rdm/rdm_avaliacao.h"
#include "server/rdm/rdm_call.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace qrv::server {
namespace {

using Kind = PacketWriter::Kind;
using Cell = std::optional<std::string_view>;

// One audit value set (DSCHAVE, DSVALORANTIGO, DSVALORNOVO): a JSON object of column names to texts
// or nulls. Anything else reads as no values.
class Values {
public:
    explicit Values(std::string_view json)
    {
        if (json.empty())
            return;
        m_doc.Parse(json.data(), json.size());
        m_ok = !m_doc.HasParseError() && m_doc.IsObject();
    }
    // Tells a member that is present but null from an absent one, which text() cannot do.
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // The text of a member; nullopt when absent or null. Other JSON values come as their JSON text.
    Cell text(std::string_view name) const
    {
        const rapidjson::Value* v = find(name);
        return v ? textOf(*v) : std::nullopt;
    }
    template <class F> void forEach(F f) const
    {
        if (!m_ok)
            return;
        for (const auto& m : m_doc.GetObject())
            f(std::string_view(m.name.GetString(), m.name.GetStringLength()), textOf(m.value));
    }

private:
    // A linear search: if a name occurs twice the first member wins, while forEach visits both.
    const rapidjson::Value* find(std::string_view name) const
    {
        if (!m_ok)
            return nullptr;
        for (const auto& m : m_doc.GetObject())
            if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == name)
                return &m.value;
        return nullptr;
    }
    // The view points into m_doc or m_scratch, so it is valid only while this object lives.
    Cell textOf(const rapidjson::Value& v) const
    {
        if (v.IsNull())
            return std::nullopt;
        if (v.IsString())
            return std::string_view(v.GetString(), v.GetStringLength());
        // A number, boolean or nested value has no string in the document to point at, so its JSON
        // text is made and kept: 12 becomes "12".
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> w(out);
        v.Accept(w);
        m_scratch.emplace_back(out.GetString(), out.GetSize());
        return std::string_view(m_scratch.back());
    }

    rapidjson::Document m_doc;
    bool m_ok = false;
    mutable std::deque<std::string> m_scratch; // a deque never moves its strings: views stay valid
};

// Checks only the length and the places of the hyphens, not the digits: "abcd-ef-gh" passes, while
// a date followed by a time does not.
bool looksLikeDate(Cell c)
{
    return c && c->size() == 10 && (*c)[4] == '-' && (*c)[7] == '-';
}

// Writes the rows of one audit row: one per field, in the new values' order, then the fields only
// the old values hold.
class ChangeRows {
public:
    ChangeRows(PacketWriter& out, const std::string& company, const std::string& candidate)
        : m_out(out), m_company(company), m_candidate(candidate)
    {
    }

    void write(DbRows& r)
    {
        // These own the text behind many of the cells set below, so they must outlive every addRow
        // call in this method.
        const Values key(r.text(6)), before(r.text(7)), after(r.text(8));
        m_row[0] = r.text(0);
        m_row[1] = r.text(1);
        m_row[2] = r.text(2);
        // The operator's name is null when the LEFT JOIN finds no operator for the code.
        m_row[3] = r.isNull(3) ? Cell() : Cell(r.text(3));
        m_row[4] = r.text(4);
        m_row[5] = r.text(5);
        m_row[6] = key.text("CDTESTE");
        // The record's date stands under one of two key names; the second is tried when the first
        // is absent or null.
        Cell date = key.text("DTTESTCAND");
        if (!date)
            date = key.text("DTAVALCAND");
        // The packet field is a date, so a key value without the shape of one is sent as null.
        m_row[7] = looksLikeDate(date) ? date : Cell();
        bool any = false;
        // Adds one row for a field, reusing cells 0 to 7, which are the same for the whole audit
        // row.
        const auto field = [&](std::string_view name, Cell oldValue, Cell newValue) {
            if (!oldValue && !newValue)
                return;
            // Both sides must match or be null. With company 001 asked for, null to 001 is
            // dropped, but 002 to 001 is a real change and stays.
            if (isAsked(name, oldValue) && isAsked(name, newValue))
                return;
            m_row[8] = name;
            m_row[9] = oldValue;
            m_row[10] = newValue;
            m_out.addRow(m_row);
            any = true;
        };
        after.forEach([&](std::string_view name, Cell v) { field(name, before.text(name), v); });
        // Asks has() rather than text(): a field set to null is present in the new values and was
        // already written by the first pass.
        before.forEach([&](std::string_view name, Cell v) {
            if (!after.has(name))
                field(name, v, std::nullopt);
        });
        // Without this, a change whose fields were all skipped, or whose values could not be read,
        // would vanish from the history.
        if (!any) {
            m_row[8] = m_row[9] = m_row[10] = std::nullopt;
            m_out.addRow(m_row);
        }
    }

private:
    // The company or candidate code of the request: no news in a row of its own history.
    bool isAsked(std::string_view name, Cell v) const
    {
        if (name == "CDEMPRESA")
            return !v || *v == m_company;
        if (name == "CDCAND")
            return !v || *v == m_candidate;
        return false;
    }

    // References to the caller's objects, which must outlive this one; in read they do.
    PacketWriter& m_out;
    const std::string& m_company;
    const std::string& m_candidate;
    // One buffer for all rows, its size equal to the number of layout fields; write sets every
    // cell again before a row is added, so nothing carries over from the previous audit row.
    std::vector<Cell> m_row = std::vector<Cell>(11);
};

} // namespace

const PacketWriter::Layout& Historico::layout()
{
    static const PacketWriter::Layout fields{
        {"NRAUDITORIA", Kind::Integer, 0}, {"DTAUDITORIA", Kind::Date, 0},
        {"CDOPERADOR", Kind::String, 12},  {"NMOPERADOR", Kind::String, 50},
        {"NMTABELA", Kind::String, 30},    {"TPOPERACAO", Kind::String, 1},
        {"CDTESTE", Kind::String, 3},      {"DTREGISTRO", Kind::Date, 0},
        {"NMCAMPO", Kind::String, 30},     {"DSVALORANTIGO", Kind::String, 500},
        {"DSVALORNOVO", Kind::String, 500}};
    return fields;
}

core::Value Historico::read(DbConnection& db, const std::string& company, const std::string& candidate)
{
    PacketWriter out(layout());
    const DbParam params[] = {std::string_view(company), std::string_view(candidate)};
    // The LEFT JOIN keeps audit rows whose operator has no OPERADOR row. ChangeRows::write reads
    // the columns by position, 0 to 8.
    auto rows =
        db.query("SELECT a.NRAUDITORIA, a.DTAUDITORIA, a.CDOPERADOR, o.NMOPERADOR, a.NMTABELA, a.TPOPERACAO,"
                 " a.DSCHAVE, a.DSVALORANTIGO, a.DSVALORNOVO"
                 " FROM AUDITORIA a LEFT JOIN OPERADOR o ON o.CDOPERADOR = a.CDOPERADOR"
                 " WHERE a.CDEMPRESA = $1 AND a.CDCAND = $2 ORDER BY a.NRAUDITORIA DESC",
                 params);
    ChangeRows changes(out, company, candidate);
    while (rows->next())
        changes.write(*rows);
    return out.finish();
}

void Historico::registerIn(rpc::Dispatcher& dispatcher, ConnectionPool& pool)
{
    using P = rpc::Dispatcher::Param;
    // The handler keeps a reference to the pool, so the pool must outlive the registration.
    dispatcher.add(QString::fromLatin1(RdmAvaliacao::kObjectName), QStringLiteral("GetHistorico"),
                   {P::Text, P::Text},
                   rdm::refusingDbFailures([&pool](rpc::CallContext& ctx, const std::vector<core::Value>& p) {
                       const std::string company = rdm::companyArgument(ctx, p[0]);
                       const std::string candidate =
                           rdm::codeArgument(p[1], 12, QStringLiteral("O código do candidato"));
                       rpc::Result r;
                       r.data = read(pool.local(), company, candidate);
                       return r;
                   }));
}

} // namespace qrv::server
