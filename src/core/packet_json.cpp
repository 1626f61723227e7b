/*
 * Writes packets and change sets as JSON and reads them back. Encoding checks each definition, row
 * and cell before writing it, and a failure throws Error, so no partial text is returned. A packet
 * is decoded as a stream: the reader pushes cells into a PacketSink, which builds the rows. A
 * change set is parsed into a tree first, because its keys may come in either order while its
 * cells can only be checked once the field definitions are known. Rows carry no column names, so a
 * value's position in the row ties it to its field.
 */
#include "packet_json.h"

#include "cell_value.h"
#include "dates.h"
#include "errors.h"
#include "packet_reader_p.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qrv::core {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// ---------------- encoding ----------------

[[noreturn]] void refuseCell(const QString& where, const FieldDef& def, const QString& reason)
{
    throw Error(detail::invalidPacket(QStringLiteral("%1, campo '%2': %3").arg(where, def.name, reason)));
}

void writeText(Writer& w, const QString& s)
{
    // The explicit length keeps a NUL character inside the text from cutting it short.
    const QByteArray utf8 = s.toUtf8();
    w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

void writeFields(Writer& w, const std::vector<FieldDef>& fields)
{
    if (fields.empty())
        throw Error(detail::invalidPacket(QStringLiteral("o pacote não tem campos")));
    w.Key("fields");
    w.StartArray();
    for (const FieldDef& f : fields) {
        // Refuses what a reader could not use: a nameless field, or a text field with no width to
        // check its values against.
        if (f.name.isEmpty() || (f.type == FieldType::String && f.size < 1))
            throw Error(
                detail::invalidPacket(QStringLiteral("definição do campo '%1' incompleta").arg(f.name)));
        w.StartObject();
        w.Key("name");
        writeText(w, f.name);
        w.Key("type");
        writeText(w, fieldTypeName(f.type));
        // Only text has a width, so a size set on a field of another type is not sent.
        if (f.type == FieldType::String) {
            w.Key("size");
            w.Int(f.size);
        }
        w.EndObject();
    }
    w.EndArray();
}

void writeCell(Writer& w, const FieldDef& def, const CellValue& v, const QString& where)
{
    CellValue cell;
    QString reason;
    // The value is checked and converted to the field's type first, and only the normalized copy
    // is written. The conversions in the switch rely on that.
    if (!cells::normalize(def, v, false, cell, reason))
        refuseCell(where, def, reason);
    if (cell.isNull()) {
        w.Null();
        return;
    }
    switch (def.type) {
    case FieldType::String:
        writeText(w, cell.toString());
        break;
    case FieldType::DateTime:
        writeText(w, dates::formatIso(cell.toDateTime()));
        break;
    case FieldType::Integer:
        w.Int(cell.toInt());
        break;
    case FieldType::Float:
        w.Double(cell.toDouble());
        break;
    }
}

void writeRow(Writer& w, const std::vector<FieldDef>& fields, const std::vector<CellValue>& row,
              const QString& where)
{
    // Without equal lengths, fields[i] in the loop could run past the definitions, or a short row
    // would shift the meaning of its columns.
    if (row.size() != fields.size())
        throw Error(detail::invalidPacket(
            QStringLiteral("%1 tem %2 valores, esperados %3").arg(where).arg(row.size()).arg(fields.size())));
    w.StartArray();
    for (size_t i = 0; i < row.size(); ++i)
        writeCell(w, fields[i], row[i], where);
    w.EndArray();
}

std::string take(rapidjson::StringBuffer& buf)
{
    return std::string(buf.GetString(), buf.GetSize());
}

// ---------------- decoding a packet ----------------

// Collects the streamed cells into a row-wise Packet.
class PacketSink {
public:
    // Holds a reference only: the Packet must outlive the sink.
    explicit PacketSink(Packet& p) : m_p(p) {}
    QString onFields(const std::vector<FieldDef>& defs)
    {
        m_p.fields = defs;
        return {};
    }
    // The row starts with one null value for each field, which is why null() has nothing to do.
    // The definitions must have arrived through onFields() before the first row.
    void beginRow() { m_p.rows.emplace_back(m_p.fields.size()); }
    void endRow() {}
    void text(int col, const char* s, size_t n)
    {
        // Makes a copy, so the packet does not depend on the reader's buffer afterwards.
        m_p.rows.back()[col] = QString::fromUtf8(s, static_cast<qsizetype>(n));
    }
    // Dates arrive as OLE numbers and are turned back into QDateTime, the type a Packet cell
    // holds.
    void date(int col, double ole) { m_p.rows.back()[col] = dates::fromOle(ole); }
    void integer(int col, qint32 v) { m_p.rows.back()[col] = v; }
    void real(int col, double v) { m_p.rows.back()[col] = v; }
    void null(int) {}
    void sizeHint(size_t rowsRead, size_t bytesRead, size_t totalBytes)
    {
        // Estimates the total from the part already read. 100 rows in 10000 of 45000 bytes give 4
        // + 1 = 5, so room for 500 rows is reserved. The max() avoids a division by zero when
        // nothing has been read. This affects speed only; the rows can still grow past it.
        m_p.rows.reserve(rowsRead * (totalBytes / std::max<size_t>(bytesRead, 1) + 1));
    }

private:
    Packet& m_p;
};

// ---------------- decoding a change set (small: read as a tree) ----------------

using JsonValue = rapidjson::Value;

[[noreturn]] void refuse(const QString& detail)
{
    // The parameter does not hide the namespace of the same name, because a name before :: is
    // looked up among namespaces and types only.
    throw DecodeError(detail::invalidPacket(detail));
}

std::vector<FieldDef> readFields(const JsonValue& list)
{
    if (!list.IsArray())
        refuse(QStringLiteral("\"fields\" deve ser uma lista"));
    std::vector<FieldDef> fields;
    for (const JsonValue& f : list.GetArray()) {
        if (!f.IsObject())
            refuse(QStringLiteral("cada campo deve ser um objeto"));
        QString name;
        std::string type;
        // -1 means no size was given. It also detects a repeated "size", since accepted sizes are
        // never negative.
        qint64 size = -1;
        bool hasName = false, hasType = false;
        for (const auto& m : f.GetObject()) {
            const std::string_view key(m.name.GetString(), m.name.GetStringLength());
            // Each key is taken once and only with the right JSON type. An unknown key, a repeated
            // one or a wrong type falls through to the refusal at the end.
            if (key == "name" && m.value.IsString() && !hasName) {
                name = QString::fromUtf8(m.value.GetString(), m.value.GetStringLength());
                hasName = true;
            } else if (key == "type" && m.value.IsString() && !hasType) {
                type.assign(m.value.GetString(), m.value.GetStringLength());
                hasType = true;
            } else if (key == "size" && m.value.IsInt() && m.value.GetInt() >= 0 && size < 0) {
                size = m.value.GetInt();
            } else {
                refuse(QStringLiteral("definição de campo malformada"));
            }
        }
        FieldDef def;
        // Null pointers and -1 tell makeFieldDef() which keys were absent. It also gets the fields
        // read so far, and a text it returns is the reason for refusing the definition.
        const QString err =
            detail::makeFieldDef(hasName ? &name : nullptr, hasType ? &type : nullptr, size, fields, def);
        if (!err.isEmpty())
            refuse(err);
        fields.push_back(std::move(def));
    }
    if (fields.empty())
        refuse(QStringLiteral("o pacote não tem campos"));
    return fields;
}

CellValue readCell(const JsonValue& v, const FieldDef& def, const QString& row)
{
    if (v.IsNull())
        return {};
    switch (def.type) {
    case FieldType::String:
        if (v.IsString()) {
            // This length is in UTF-8 bytes, while the field's size counts UTF-16 units.
            const size_t n = v.GetStringLength();
            if (!validUtf8(v.GetString(), n))
                refuse(detail::badEncodingError(row));
            // UTF-8 never takes fewer bytes than UTF-16 takes units, so a text whose bytes fit
            // needs no count. "ção" in a field of size 3 has 5 bytes, is counted as 3 units and is
            // accepted.
            if (n > static_cast<size_t>(def.size)) {
                const size_t units = utf16Length(v.GetString(), n);
                if (units > static_cast<size_t>(def.size))
                    refuse(detail::textTooLongError(row, def, units));
            }
            return QString::fromUtf8(v.GetString(), static_cast<qsizetype>(n));
        }
        break;
    case FieldType::DateTime:
        if (v.IsString()) {
            const std::string_view text(v.GetString(), v.GetStringLength());
            const auto dt = dates::parseIso(text);
            if (!dt)
                refuse(detail::badDateError(row, def, text));
            // The reader's nullopt covers both malformed text and impossible dates such as 30
            // February.
            return *dt;
        }
        break;
    case FieldType::Integer:
        if (v.IsInt())
            return v.GetInt();
        // A whole number too big for 32 bits, such as 3000000000, is reported as out of range and
        // not as the wrong type.
        if (v.IsInt64() || v.IsUint64())
            refuse(detail::integerRangeError(row, def));
        break;
    case FieldType::Float:
        // Whole numbers are accepted too, so 7 is read as 7.0.
        if (v.IsNumber())
            return v.GetDouble();
        break;
    }
    // Reached when the JSON type does not suit the field. refuse() does not return, so no value is
    // needed here.
    refuse(detail::cellTypeError(row, def));
}

std::vector<CellValue> readRow(const JsonValue& list, const std::vector<FieldDef>& fields, const QString& row)
{
    if (!list.IsArray())
        refuse(QStringLiteral("%1: valores devem ser uma lista").arg(row));
    // An exact match is required, which also keeps fields[i] in range in the loop below.
    if (list.Size() != fields.size())
        refuse(detail::rowWidthError(row, list.Size(), fields.size()));
    std::vector<CellValue> values;
    values.reserve(fields.size());
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i)
        values.push_back(readCell(list[i], fields[i], row));
    return values;
}

Change readChange(const JsonValue& c, const std::vector<FieldDef>& fields, qint64 index)
{
    if (!c.IsObject())
        refuse(QStringLiteral("alteração %1 não é um objeto").arg(index));
    // These point into the parsed document and stay null while their key has not been seen. They
    // are valid only as long as the document lives.
    const JsonValue* op = nullptr;
    const JsonValue* oldRow = nullptr;
    const JsonValue* newRow = nullptr;
    for (const auto& m : c.GetObject()) {
        const std::string_view key(m.name.GetString(), m.name.GetStringLength());
        const JsonValue** slot = key == "op"    ? &op
                                 : key == "old" ? &oldRow
                                 : key == "new" ? &newRow
                                                : nullptr;
        // A null slot means an unknown key. A slot already filled means a repeated key, which
        // RapidJSON keeps as a second member, so it is refused and does not silently replace the
        // first.
        if (!slot || *slot)
            refuse(QStringLiteral("alteração %1: chave inesperada \"%2\"")
                       .arg(index)
                       .arg(QString::fromUtf8(m.name.GetString(), m.name.GetStringLength())));
        *slot = &m.value;
    }
    if (!op || !op->IsString())
        refuse(QStringLiteral("alteração %1 sem \"op\"").arg(index));
    const std::string_view opText(op->GetString(), op->GetStringLength());
    Change change;
    if (opText == "insert")
        change.op = Change::Op::Insert;
    else if (opText == "modify")
        change.op = Change::Op::Modify;
    else if (opText == "delete")
        change.op = Change::Op::Delete;
    else
        refuse(QStringLiteral("alteração %1: operação desconhecida \"%2\"")
                   .arg(index)
                   .arg(QString::fromUtf8(op->GetString(), op->GetStringLength())));
    const bool wantsOld = change.op != Change::Op::Insert;
    const bool wantsNew = change.op != Change::Op::Delete;
    // An insert carries only new values, a delete only old ones and a modify both. A "delete" with
    // a "new" row has wantsNew false but newRow set, and is refused.
    if (wantsOld != (oldRow != nullptr) || wantsNew != (newRow != nullptr))
        refuse(QStringLiteral("alteração %1 (\"%2\"): valores \"old\"/\"new\" não correspondem à operação")
                   .arg(index)
                   .arg(QString::fromUtf8(op->GetString(), op->GetStringLength())));
    // Names the change in error texts, and the suffix added below tells which of its two rows was
    // at fault.
    const QString place = QStringLiteral("alteração %1").arg(index);
    if (oldRow)
        change.oldValues = readRow(*oldRow, fields, place + QStringLiteral(" (old)"));
    if (newRow)
        change.newValues = readRow(*newRow, fields, place + QStringLiteral(" (new)"));
    return change;
}

} // namespace

std::string encodePacket(const Packet& p)
{
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    writeFields(w, p.fields);
    w.Key("rows");
    w.StartArray();
    // Rows are numbered from 1 in error texts.
    for (size_t r = 0; r < p.rows.size(); ++r)
        writeRow(w, p.fields, p.rows[r], QStringLiteral("linha %1").arg(r + 1));
    w.EndArray();
    w.EndObject();
    return take(buf);
}

Packet decodePacket(std::string_view json)
{
    Packet p;
    PacketSink sink(p);
    detail::PacketReader<PacketSink> reader(sink);
    // The reader fills p through the sink, so p is complete only once this call has returned.
    reader.read(json);
    return p;
}

std::string encodeChangeSet(const ChangeSet& cs)
{
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    writeFields(w, cs.fields);
    w.Key("changes");
    w.StartArray();
    for (size_t i = 0; i < cs.changes.size(); ++i) {
        const Change& c = cs.changes[i];
        const QString where = QStringLiteral("alteração %1").arg(i + 1);
        w.StartObject();
        w.Key("op");
        switch (c.op) {
        case Change::Op::Insert:
            w.String("insert");
            break;
        case Change::Op::Modify:
            w.String("modify");
            break;
        case Change::Op::Delete:
            w.String("delete");
            break;
        }
        // The same pairing of operation and rows that readChange() demands. Rows that do not
        // belong to the operation are left out, even if the caller filled them.
        if (c.op != Change::Op::Insert) {
            w.Key("old");
            writeRow(w, cs.fields, c.oldValues, where);
        }
        if (c.op != Change::Op::Delete) {
            w.Key("new");
            writeRow(w, cs.fields, c.newValues, where);
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return take(buf);
}

ChangeSet decodeChangeSet(std::string_view json)
{
    rapidjson::Document doc;
    // Reads straight from the caller's text, which must stay alive until parsing is done.
    detail::ViewStream is(json);
    // Iterative: a deeply nested text must not exhaust the stack.
    doc.ParseStream<detail::kPacketParseFlags | rapidjson::kParseValidateEncodingFlag |
                    rapidjson::kParseIterativeFlag>(is);
    if (doc.HasParseError())
        throw DecodeError(detail::syntaxError(doc.GetParseError(), doc.GetErrorOffset()));
    // RapidJSON takes a NUL character for the end of the input. Without this test a valid object
    // followed by a NUL and more text would be accepted with the rest ignored.
    if (!is.atEnd())
        throw DecodeError(detail::strayNulError(is.Tell()));
    if (!doc.IsObject())
        refuse(QStringLiteral("o pacote deve ser um objeto JSON"));
    const JsonValue* fields = nullptr;
    const JsonValue* changes = nullptr;
    for (const auto& m : doc.GetObject()) {
        const std::string_view key(m.name.GetString(), m.name.GetStringLength());
        // Only the positions are collected here, so "changes" may come before "fields" in the
        // text.
        const JsonValue** slot = key == "fields" ? &fields : key == "changes" ? &changes : nullptr;
        if (!slot || *slot)
            refuse(QStringLiteral("chave inesperada \"%1\"")
                       .arg(QString::fromUtf8(m.name.GetString(), m.name.GetStringLength())));
        *slot = &m.value;
    }
    if (!fields)
        refuse(QStringLiteral("falta a lista \"fields\""));
    if (!changes)
        refuse(QStringLiteral("falta a lista \"changes\""));
    ChangeSet cs;
    // Must come before the changes are read: their cells are checked against these definitions.
    cs.fields = readFields(*fields);
    if (!changes->IsArray())
        refuse(QStringLiteral("\"changes\" deve ser uma lista"));
    qint64 index = 0;
    // The index is raised before use, so the first change is number 1, as in encodeChangeSet(). A
    // refused change throws, and the whole set is dropped with it.
    for (const JsonValue& c : changes->GetArray())
        cs.changes.push_back(readChange(c, cs.fields, ++index));
    return cs;
}

} // namespace qrv::core
