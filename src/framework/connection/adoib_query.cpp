/*
 * Runs a parameterized SQL text and loads its whole result into a client data set. Open picks the
 * text for the connection's dialect, turns its named parameters into positional placeholders,
 * binds the stored values and reads all rows into memory. It then matches result columns to fields
 * by name, converts each cell to its field's type and hands the finished packet to the data set.
 * Parameters are created on demand from the SQL texts, so the text must be set before ParamByName
 * can find a name in it.
 */
#include "framework/connection/adoib_query.h"

#include "framework/connection/dtm_db_geral.h"

#include "core/client_data_set.h"
#include "core/errors.h"
#include "core/field.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qrv::fw {

namespace {

// Each ? written for a parameter has one entry in names at the same position, so binding in list
// order gives every placeholder its value.
struct ParsedSql {
    QString text;      // with every :NAME replaced by ?
    QStringList names; // in order of appearance (a name may repeat)
};

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Finds the :NAME parameters outside quotes and comments; "::" (a PostgreSQL cast) is not one.
ParsedSql parseSql(const QString& sql)
{
    ParsedSql out;
    out.text.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote needs no special case: 'it''s' is read as two adjacent literals and
            // copied unchanged. Without a closing quote, the rest of the text counts as quoted.
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n - 1 : end;
            out.text += QStringView(sql).mid(i, stop - i + 1);
            i = stop;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n - 1 : end;
            out.text += QStringView(sql).mid(i, stop - i + 1);
            i = stop;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
            // Both colons are consumed at once; otherwise the second colon of ::text would start a
            // parameter called text.
            out.text += QLatin1String("::");
            ++i;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            out.names << sql.mid(i + 1, j - i - 1);
            out.text += QLatin1Char('?');
            // j is already past the name and the loop adds one, so stepping back keeps the next
            // character. For "id = :ID and", the text becomes "id = ? and" and names receives ID.
            i = j - 1;
        } else {
            out.text += c;
        }
    }
    return out;
}

core::FieldType typeOfColumn(const QSqlField& f)
{
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return core::FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return core::FieldType::Float;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return core::FieldType::DateTime;
    // Column types not listed above are carried as text.
    default:
        return core::FieldType::String;
    }
}

core::CellValue convert(const QVariant& v, const core::FieldDef& def, const QString& queryName)
{
    // A database NULL becomes an empty cell, whatever the field's type.
    if (v.isNull() || !v.isValid())
        return {};
    switch (def.type) {
    case core::FieldType::String:
        return v.toString();
    case core::FieldType::Integer: {
        bool ok = false;
        const qint32 i = v.toInt(&ok);
        // A failed conversion breaks out of the switch to the throw at the end, which names the
        // query, the field and the value.
        if (!ok)
            break;
        return i;
    }
    case core::FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            break;
        return d;
    }
    case core::FieldType::DateTime: {
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime();
        if (v.metaType().id() == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        // Handles dates that arrive as text. If the full ISO parse fails, the first ten characters
        // are tried alone, so a text starting with 2024-03-05 followed by something unparsable
        // becomes midnight of that day.
        const QString s = v.toString().trimmed();
        QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        if (dt.isValid())
            return dt;
        break;
    }
    }
    throw core::Error(QStringLiteral("A consulta %1 devolveu um valor inválido para o campo %2: \"%3\".")
                          .arg(queryName, def.name, v.toString()));
}

// What a statement gave, read whole: its query (and with it the connection) is let go before a
// reopen may replace the connection.
struct Fetched {
    QSqlError error; // valid when it failed
    QSqlRecord record;
    std::vector<std::vector<QVariant>> rows;
};

// Reports failure through the error member instead of throwing, so that Open can decide whether to
// reconnect and try again.
Fetched fetch(const QString& sql, const QVariantList& values)
{
    Fetched out;
    QSqlQuery q(DtmDBGeral::database());
    // Rows are read once, from first to last, so the driver need not keep earlier ones for moving
    // back. This has to be set before the statement is executed.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        out.error = q.lastError();
        return out;
    }
    // Values are bound by position and must follow the order of the placeholders.
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        out.error = q.lastError();
        return out;
    }
    out.record = q.record();
    const int columns = out.record.count();
    while (q.next()) {
        std::vector<QVariant> row(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row[static_cast<std::size_t>(c)] = q.value(c);
        out.rows.push_back(std::move(row));
    }
    return out;
}

} // namespace

void TADOIBQuery::Param::setAsDateTime(const QDateTime& v)
{
    // An invalid date binds NULL.
    m_value = v.isValid() ? QVariant(v) : QVariant();
}

TADOIBQuery::TADOIBQuery(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
    m_dataSet = new core::ClientDataSet(this, name);
}

TADOIBQuery::~TADOIBQuery() = default;

core::Field& TADOIBQuery::addField(const QString& name, core::FieldType type, int size, const QString& label,
                                   int displayWidth)
{
    core::Field& f = m_dataSet->addField(name, type, size);
    f.displayLabel = label;
    f.displayWidth = displayWidth;
    f.readOnly = true;
    // From here on Open takes the fields as given and does not derive any from the result.
    m_declared = true;
    return f;
}

QString TADOIBQuery::activeSql() const
{
    // Each dialect prefers its own text and falls back to the other when its own is blank. If both
    // are blank the result is blank too, which Open rejects.
    if (DtmDBGeral::dialect() == DtmDBGeral::Dialect::PostgreSQL)
        return SQL.trimmed().isEmpty() ? SQL_IB : SQL;
    return SQL_IB.trimmed().isEmpty() ? SQL : SQL_IB;
}

void TADOIBQuery::syncParams(const QString& sql)
{
    // Only adds what is missing: existing parameters keep their values when the SQL changes, and a
    // name that repeats in the text gets a single Param.
    for (const QString& name : parseSql(sql).names) {
        bool known = false;
        for (const auto& p : m_params)
            if (p->name().compare(name, Qt::CaseInsensitive) == 0)
                known = true;
        if (!known)
            m_params.push_back(std::make_unique<Param>(name));
    }
}

TADOIBQuery::Param& TADOIBQuery::ParamByName(const QString& name)
{
    // Both texts are scanned, so a value can be set whichever dialect is in use. The parameters
    // are held by pointer, so a returned reference stays valid when later calls add more.
    syncParams(SQL);
    syncParams(SQL_IB);
    for (const auto& p : m_params)
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return *p;
    throw core::Error(
        QStringLiteral("Parâmetro '%1' não encontrado na consulta %2.").arg(name, objectName()));
}

core::Field& TADOIBQuery::FieldByName(const QString& name) const
{
    return m_dataSet->fieldByName(name);
}

bool TADOIBQuery::active() const
{
    return m_dataSet->active();
}

bool TADOIBQuery::IsEmpty() const
{
    return !m_dataSet->active() || m_dataSet->isEmpty();
}

int TADOIBQuery::RecordCount() const
{
    return m_dataSet->active() ? m_dataSet->recordCount() : 0;
}

void TADOIBQuery::Close()
{
    m_dataSet->close();
}

void TADOIBQuery::Open()
{
    const QString sqlText = activeSql();
    if (sqlText.trimmed().isEmpty())
        throw core::Error(QStringLiteral("A consulta %1 não tem texto SQL.").arg(objectName()));
    const ParsedSql parsed = parseSql(sqlText);
    syncParams(sqlText);

    QVariantList values;
    // A name used twice contributes its value twice, once per placeholder. A parameter that was
    // never set contributes a null value.
    for (const QString& name : parsed.names)
        values << ParamByName(name).value();
    Fetched result = fetch(parsed.text, values);
    // A connection lost (the database restarted, the network cut) is opened again once and the
    // query run again; a query that fails on a live connection fails on its own.
    if (result.error.isValid() && DtmDBGeral::reopenIfLost())
        result = fetch(parsed.text, values);
    if (result.error.isValid())
        throw core::Error(
            QStringLiteral("Erro na consulta %1: %2").arg(objectName(), result.error.text().trimmed()));
    const QSqlRecord& rec = result.record;
    const std::vector<std::vector<QVariant>>& raw = result.rows;

    // Fields are derived only while the data set has none; a later Open that still finds them
    // reuses them, with the sizes worked out earlier.
    if (!m_declared && m_dataSet->fieldCount() == 0) {
        // No declared fields: take them from the result, strings as wide as the widest value.
        for (int c = 0; c < rec.count(); ++c) {
            const core::FieldType type = typeOfColumn(rec.field(c));
            int size = 0;
            if (type == core::FieldType::String) {
                // Starting at 1 gives a text field some width even when no rows came back. With a
                // longest value of 12 and a reported column length of 40 the size is 40; with no
                // length reported it is 12.
                size = 1;
                for (const auto& row : raw)
                    size = std::max<int>(size, int(row[c].toString().size()));
                if (rec.field(c).length() > 0)
                    size = std::max(size, rec.field(c).length());
            }
            m_dataSet->addField(rec.fieldName(c).toUpper(), type, size).readOnly = true;
        }
    }

    core::Packet packet;
    packet.fields = m_dataSet->fieldDefs();
    // Maps each field to its result column, with -1 for not found. If several columns share a name
    // the last one wins, and columns matching no field are ignored.
    std::vector<int> columnOf(packet.fields.size(), -1);
    for (size_t f = 0; f < packet.fields.size(); ++f) {
        for (int c = 0; c < rec.count(); ++c)
            if (rec.fieldName(c).compare(packet.fields[f].name, Qt::CaseInsensitive) == 0)
                columnOf[f] = c;
        // Checked before any row is converted, so a missing column is reported even when the
        // result is empty.
        if (columnOf[f] < 0)
            throw core::Error(QStringLiteral("A consulta %1 não devolveu o campo %2.")
                                  .arg(objectName(), packet.fields[f].name));
    }
    packet.rows.reserve(raw.size());
    for (const auto& row : raw) {
        std::vector<core::CellValue> cells(packet.fields.size());
        // The field's type decides the conversion, not the column's: a text column can fill an
        // integer field if its values parse as integers.
        for (size_t f = 0; f < packet.fields.size(); ++f)
            cells[f] = convert(row[columnOf[f]], packet.fields[f], objectName());
        packet.rows.push_back(std::move(cells));
    }
    // Reached only after every cell has converted, so a bad value throws while the data set still
    // holds its previous rows.
    m_dataSet->setData(packet);
}

} // namespace qrv::fw
