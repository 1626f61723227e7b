/*
 * Applies a client's change set to the one table a TableSpec describes. plan decodes and checks
 * the set into rows in the spec's column order, and authorize holds them against the session; only
 * then does apply open a transaction and hand each change to insert, modify or remove, which check
 * the database, write and audit. Updates and deletes carry the old values the client saw in their
 * WHERE, so a concurrent edit shows as no row changed. A refusal anywhere leaves by exception
 * before the commit.
 */
#include "server/rdm/change_set_applier.h"

#include "core/errors.h"
#include "core/packet_json.h"
#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"
#include "server/rdm/audit_log.h"

#include <QDateTime>

namespace qrv::server {
namespace {

using Column = TableSpec::Column;

[[noreturn]] void refuse(const QString& text)
{
    throw core::Error(text);
}

QString conflictText()
{
    return QStringLiteral("Registro alterado por outro usuário.");
}

// Shared by the check before a write and the database's own unique error, so the client reads the
// same text whichever finds the duplicate.
QString duplicateText()
{
    return QStringLiteral("Registro já cadastrado.");
}

QString fromUtf8(const std::optional<std::string>& s)
{
    return s ? QString::fromStdString(*s) : QString();
}

// "2024-03-05" becomes "05/03/2024"; text of another length is returned unchanged, and no value
// gives an empty string.
QString displayDate(const std::optional<std::string>& iso)
{
    if (!iso || iso->size() != 10)
        return fromUtf8(iso);
    return QString::fromStdString(iso->substr(8, 2) + "/" + iso->substr(5, 2) + "/" + iso->substr(0, 4));
}

// Gives a client's value the form in which it is compared and stored. Old and new rows both pass
// through here, so modify can tell a changed column by comparing plain strings.
std::optional<std::string> toDb(const Column& c, const core::CellValue& v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    if (c.kind == Column::Kind::Text) {
        const QString s = v.toString();
        if (s.isEmpty())
            return std::nullopt; // an emptied text and a cleared one are the same value
        // Counted in code points: a character outside the basic plane is two units in a QString
        // but one here, as in the count PacketWriter makes.
        if (s.toUcs4().size() > c.width)
            refuse(QStringLiteral("O campo %1 aceita no máximo %2 caracteres.")
                       .arg(QLatin1String(c.name))
                       .arg(c.width));
        return s.toStdString();
    }
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        refuse(QStringLiteral("Data inválida no campo %1.").arg(QLatin1String(c.name)));
    // A time is refused rather than dropped, so the client is not left believing it was stored.
    if (dt.time() != QTime(0, 0))
        refuse(QStringLiteral("O campo %1 guarda só a data, sem hora.").arg(QLatin1String(c.name)));
    const QDate d = dt.date();
    // Keeps the year to four digits, so the text has ten characters, the length displayDate
    // expects.
    if (d.year() < 1 || d.year() > 9999)
        refuse(QStringLiteral("Data inválida no campo %1.").arg(QLatin1String(c.name)));
    return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// The parameter is a view into v, so the row it comes from must outlive the query.
DbParam param(const std::optional<std::string>& v)
{
    if (!v)
        return std::monostate{};
    return std::string_view(*v);
}

// "col <op> $n" that holds when the stored value equals v, empty included.
std::string sameValue(Dialect dialect, const Column& c, int n)
{
    // A plain "=" is not true when a side is null, so each form below makes null match null. For
    // text COALESCE also makes null equal to '', in step with toDb, which turns an empty text into
    // null.
    const std::string col = c.name;
    std::string ph = "$";
    ph += std::to_string(n); // appended, not concatenated: GCC 12 warns falsely on "$" + string
    if (c.kind == Column::Kind::Text)
        return "COALESCE(" + col + ", '') = COALESCE(CAST(" + ph + " AS VARCHAR), '')";
    // SQLite's IS compares values as well as null; the other dialect needs IS NOT DISTINCT FROM,
    // with the parameter cast to a date.
    if (dialect == Dialect::Sqlite)
        return col + " IS " + ph;
    return col + " IS NOT DISTINCT FROM CAST(" + ph + " AS DATE)";
}

} // namespace

ChangeSetApplier::ChangeSetApplier(DbConnection& db, const TableSpec& layout, const Session& session)
    : m_db(db), m_spec(layout), m_session(session)
{
}

// Checks the whole set without touching the database, so a malformed change late in the set is
// found before the first write. Fields are matched by name and may come in any order; the rows
// that result follow the spec's columns, and the other methods index them by that position.
std::vector<ChangeSetApplier::Planned> ChangeSetApplier::plan(const std::string& json) const
{
    const core::ChangeSet cs = core::decodeChangeSet(json);

    // Where each column sits in the change set's fields.
    std::vector<int> at(m_spec.columns.size(), -1);
    // With spec columns CDEMPRESA, CDCAND and fields sent as CDCAND, CDEMPRESA, at becomes {1, 0};
    // -1 is left for a column that was not sent.
    for (int f = 0; f < static_cast<int>(cs.fields.size()); ++f) {
        const core::FieldDef& field = cs.fields[static_cast<std::size_t>(f)];
        bool known = false;
        for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
            const Column& col = m_spec.columns[c];
            if (field.name != QLatin1String(col.name))
                continue;
            const bool typeOk = col.kind == Column::Kind::Text ? field.type == core::FieldType::String
                                                               : field.type == core::FieldType::DateTime;
            if (!typeOk)
                refuse(QStringLiteral("O campo %1 do conjunto de alterações tem o tipo errado.")
                           .arg(field.name));
            at[c] = f;
            known = true;
        }
        // Ignored names are accepted but get no place in at, so their values never reach a row.
        for (const char* ignored : m_spec.ignored)
            known = known || field.name == QLatin1String(ignored);
        if (!known)
            refuse(QStringLiteral("Campo desconhecido no conjunto de alterações: %1.").arg(field.name));
    }
    // Past this loop each entry of at is a real field index, which rowOf relies on.
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c)
        if (at[c] < 0)
            refuse(QStringLiteral("Falta o campo %1 no conjunto de alterações.")
                       .arg(QLatin1String(m_spec.columns[c].name)));

    const auto rowOf = [&](const std::vector<core::CellValue>& values) {
        Row row(m_spec.columns.size());
        for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
            row[c] = toDb(m_spec.columns[c], values[static_cast<std::size_t>(at[c])]);
            // Applies to old rows too: the key is compared with a plain "=" in the SQL, and a null
            // there would match nothing.
            if (m_spec.columns[c].key && !row[c])
                refuse(QStringLiteral("O campo %1 deve ser informado.")
                           .arg(QLatin1String(m_spec.columns[c].name)));
        }
        return row;
    };

    std::vector<Planned> out;
    out.reserve(cs.changes.size());
    for (const core::Change& ch : cs.changes) {
        // The side a change does not have stays an empty Row, which authorize takes as a sign to
        // skip it.
        Planned p{};
        switch (ch.op) {
        case core::Change::Op::Insert:
            p.op = Planned::Op::Insert;
            p.newRow = rowOf(ch.newValues);
            break;
        case core::Change::Op::Modify:
            p.op = Planned::Op::Modify;
            p.oldRow = rowOf(ch.oldValues);
            p.newRow = rowOf(ch.newValues);
            break;
        case core::Change::Op::Delete:
            p.op = Planned::Op::Delete;
            p.oldRow = rowOf(ch.oldValues);
            break;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Holds the whole plan against the session before anything is written. Both sides of a change are
// tested for the company, so a record can be moved neither out of nor into a company the operator
// has no access to. Without a company or operator column in the spec, the matching test is left
// out.
void ChangeSetApplier::authorize(const std::vector<Planned>& changes) const
{
    int company = -1, op = -1;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        if (m_spec.companyColumn && std::string_view(m_spec.columns[c].name) == m_spec.companyColumn)
            company = static_cast<int>(c);
        if (m_spec.operatorColumn && std::string_view(m_spec.columns[c].name) == m_spec.operatorColumn)
            op = static_cast<int>(c);
    }
    for (const Planned& p : changes) {
        for (const Row* row : {&p.oldRow, &p.newRow}) {
            if (row->empty() || company < 0)
                continue;
            const QString code = fromUtf8((*row)[static_cast<std::size_t>(company)]);
            // Unlike the other refusals this is an RpcError, carrying the status 403 and its own
            // wire code.
            if (!m_session.hasCompany(code))
                throw rpc::RpcError(QStringLiteral("Acesso negado à empresa %1.").arg(code), 403,
                                    rpc::wire::kForbidden);
        }
    }
    if (op < 0)
        return;
    const auto opAt = static_cast<std::size_t>(op);
    for (const Planned& p : changes) {
        // A new record must bear the connected operator's code, while a stored one must keep the
        // code it has, whoever edits it. Deletes are not tested for the operator.
        if (p.op == Planned::Op::Insert && fromUtf8(p.newRow[opAt]) != m_session.operatorCode)
            refuse(QStringLiteral("O operador (%1) de um registro novo deve ser o operador conectado (%2).")
                       .arg(fromUtf8(p.newRow[opAt]), m_session.operatorCode));
        if (p.op == Planned::Op::Modify && p.newRow[opAt] != p.oldRow[opAt])
            refuse(QStringLiteral("O operador de um registro gravado não pode ser alterado."));
    }
}

// Runs the changes in the order sent, all in one transaction, so a later change sees the earlier
// ones: a delete followed by an insert of the same key passes the duplicate check.
void ChangeSetApplier::apply(const std::string& changeSetJson)
{
    const std::vector<Planned> changes = plan(changeSetJson);
    authorize(changes);
    Transaction tx(m_db, true);
    try {
        for (const Planned& p : changes) {
            switch (p.op) {
            case Planned::Op::Insert:
                insert(p.newRow);
                break;
            case Planned::Op::Modify:
                modify(p.oldRow, p.newRow);
                break;
            case Planned::Op::Delete:
                remove(p.oldRow);
                break;
            }
        }
        // Inside the try, so that a constraint the database reports only at commit is put into
        // words too.
        tx.commit();
    } catch (const DbError& e) {
        // Checks above run first; these cover a concurrent writer that got there in between.
        if (e.kind() == DbError::Kind::Unique)
            refuse(duplicateText());
        // Must come before the general foreign key case, which would take this one as well.
        if (e.kind() == DbError::Kind::ForeignKey && m_spec.referencedByAdmissao)
            refuse(
                QStringLiteral("ORA-02292: restrição de integridade violada - há registros de outras tabelas "
                               "(ADMISSAO) que fazem referência a esta avaliação."));
        if (e.kind() == DbError::Kind::ForeignKey)
            refuse(QStringLiteral("Código não cadastrado em um dos campos do registro."));
        // Other database errors go on unchanged to the caller.
        throw;
    }
}

// Picks the key columns in spec order; AuditLog::write looks up the company and the candidate in
// this list by name.
AuditLog::Values ChangeSetApplier::keyValues(const Row& row) const
{
    AuditLog::Values key;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c)
        if (m_spec.columns[c].key)
            key.emplace_back(m_spec.columns[c].name, row[c]);
    return key;
}

// For a key of CDEMPRESA and CDCAND the condition is "CDEMPRESA = $1 AND CDCAND = $2". Numbers
// come from the count of parameters, not from c, so they stay consecutive when other columns lie
// between the key's.
bool ChangeSetApplier::keyExists(const Row& row) const
{
    std::string sql = std::string("SELECT 1 FROM ") + m_spec.table + " WHERE ";
    std::vector<DbParam> params;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        if (!m_spec.columns[c].key)
            continue;
        params.push_back(param(row[c]));
        sql += (params.size() > 1 ? " AND " : "") + std::string(m_spec.columns[c].name) + " = $" +
               std::to_string(params.size());
    }
    return m_db.exists(sql, params);
}

// Looks up each code before the write, so the client is told which one is missing, where a foreign
// key error gives only a general text.
void ChangeSetApplier::checkReferences(const Row& row, const Row* before) const
{
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        const Column& col = m_spec.columns[c];
        // A null code refers to nothing. On an update, a code that did not change is not looked up
        // again; an insert passes no earlier row, so all its codes are.
        if (!col.refTable || !row[c] || (before && (*before)[c] == row[c]))
            continue;
        const std::string sql =
            std::string("SELECT 1 FROM ") + col.refTable + " WHERE " + col.refColumn + " = $1";
        const DbParam p[] = {param(row[c])};
        if (!m_db.exists(sql, p))
            refuse(QString::fromUtf8(col.missingText).arg(fromUtf8(row[c])));
    }
}

void ChangeSetApplier::checkNotReferenced(const Row& oldRow) const
{
    if (!m_spec.referencedByAdmissao)
        return;
    // The key of an evaluation: CDEMPRESA, CDCAND, DTAVALCAND.
    std::vector<DbParam> params;
    std::optional<std::string> candidate, date;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        if (!m_spec.columns[c].key)
            continue;
        // The query below takes these by position, so a spec marked referencedByAdmissao must list
        // exactly CDEMPRESA, CDCAND and DTAVALCAND as its key columns, in that order.
        params.push_back(param(oldRow[c]));
        if (std::string_view(m_spec.columns[c].name) == "CDCAND")
            candidate = oldRow[c];
        if (m_spec.columns[c].kind == Column::Kind::Date)
            date = oldRow[c];
    }
    if (m_db.exists("SELECT 1 FROM ADMISSAO WHERE CDEMPRESA = $1 AND CDCAND = $2 AND DTAVALCAND = $3",
                    params))
        refuse(QStringLiteral(
                   "ORA-02292: restrição de integridade violada - a avaliação de %1 do candidato %2 é "
                   "referida por uma admissão (ADMISSAO) e não pode ser excluída nem ter a data alterada.")
                   .arg(displayDate(date), fromUtf8(candidate)));
}

// Tests the key, then the references, then stores all columns, nulls included, and audits them
// with no old values.
void ChangeSetApplier::insert(const Row& row)
{
    if (keyExists(row))
        refuse(duplicateText());
    checkReferences(row, nullptr);
    std::string cols, phs;
    std::vector<DbParam> params;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        // Names, placeholders and parameters grow together, so column c is always $c+1.
        params.push_back(param(row[c]));
        cols += (c ? ", " : "") + std::string(m_spec.columns[c].name);
        phs += (c ? ", $" : "$") + std::to_string(c + 1);
    }
    m_db.exec(std::string("INSERT INTO ") + m_spec.table + " (" + cols + ") VALUES (" + phs + ")", params);

    AuditLog::Values values;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c)
        values.emplace_back(m_spec.columns[c].name, row[c]);
    AuditLog::write(m_db, m_session.operatorCode, m_spec.table, 'I', keyValues(row), AuditLog::Values(),
                    values);
}

// Writes only the columns that differ and compares only those and the key with what is stored. Two
// users who edit different fields of one record therefore both succeed; if both edit the same
// field, the second is refused.
void ChangeSetApplier::modify(const Row& oldRow, const Row& newRow)
{
    bool keyChanged = false, anyChanged = false;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        if (oldRow[c] == newRow[c])
            continue;
        anyChanged = true;
        keyChanged = keyChanged || m_spec.columns[c].key;
    }
    if (!anyChanged) {
        // Only joined names changed: nothing to store, but the row must still be there.
        if (!keyExists(oldRow))
            refuse(conflictText());
        return;
    }
    // To the rows that refer to it, a changed key is like a delete, hence the same test. The new
    // key must also be free.
    if (keyChanged) {
        checkNotReferenced(oldRow);
        if (keyExists(newRow))
            refuse(duplicateText());
    }
    checkReferences(newRow, &oldRow);

    std::string set, where;
    std::vector<DbParam> params;
    // The new values are numbered first and the WHERE goes on from there. With key K and only text
    // A changed: SET A = $1 WHERE K = $2 AND COALESCE(A, '') = COALESCE(CAST($3 AS VARCHAR), '').
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        if (oldRow[c] == newRow[c])
            continue;
        params.push_back(param(newRow[c]));
        set += (set.empty() ? "" : ", ") + std::string(m_spec.columns[c].name) + " = $" +
               std::to_string(params.size());
    }
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        const Column& col = m_spec.columns[c];
        if (!col.key && oldRow[c] == newRow[c])
            continue; // a field the change leaves alone is not compared
        params.push_back(param(oldRow[c]));
        const int n = static_cast<int>(params.size());
        where +=
            (where.empty() ? "" : " AND ") + (col.key ? std::string(col.name) + " = $" + std::to_string(n)
                                                      : sameValue(m_db.dialect(), col, n));
    }
    const auto changed =
        m_db.exec(std::string("UPDATE ") + m_spec.table + " SET " + set + " WHERE " + where, params);
    // No row matched: the record is gone, or a compared column no longer holds the value the
    // client saw.
    if (changed != 1)
        refuse(conflictText());

    AuditLog::Values before, after;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        if (oldRow[c] != newRow[c]) {
            before.emplace_back(m_spec.columns[c].name, oldRow[c]);
            after.emplace_back(m_spec.columns[c].name, newRow[c]);
        }
    }
    // Filed under the old key; when the key itself changed, the new one is found among the new
    // values.
    AuditLog::write(m_db, m_session.operatorCode, m_spec.table, 'U', keyValues(oldRow), before, after);
}

// Unlike modify, compares all columns, so a record that differs anywhere from what the client saw
// is not deleted.
void ChangeSetApplier::remove(const Row& oldRow)
{
    checkNotReferenced(oldRow);
    std::string where;
    std::vector<DbParam> params;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c) {
        const Column& col = m_spec.columns[c];
        // One parameter per column, key or not, so the numbering here follows c.
        params.push_back(param(oldRow[c]));
        const int n = static_cast<int>(params.size());
        where += (c ? " AND " : "") + (col.key ? std::string(col.name) + " = $" + std::to_string(n)
                                               : sameValue(m_db.dialect(), col, n));
    }
    if (m_db.exec(std::string("DELETE FROM ") + m_spec.table + " WHERE " + where, params) != 1)
        refuse(conflictText());

    // The full old row goes into the audit, since the table no longer holds it.
    AuditLog::Values values;
    for (std::size_t c = 0; c < m_spec.columns.size(); ++c)
        values.emplace_back(m_spec.columns[c].name, oldRow[c]);
    AuditLog::write(m_db, m_session.operatorCode, m_spec.table, 'D', keyValues(oldRow), values,
                    AuditLog::Values());
}

} // namespace qrv::server
