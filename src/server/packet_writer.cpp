#include "packet_writer.h"

#include "core/errors.h"
#include "rpc/json_out.h"

#include <rapidjson/writer.h>

namespace qrv::server {
namespace {

using Writer = rapidjson::Writer<rpc::StringOut, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                                 rapidjson::kWriteValidateEncodingFlag>;

const char* typeName(PacketWriter::Kind k)
{
    switch (k) {
    case PacketWriter::Kind::String:
        return "string";
    case PacketWriter::Kind::Date:
        return "datetime";
    case PacketWriter::Kind::Integer:
        return "integer";
    }
    return "string";
}

// Code points in UTF-8 text: every byte that does not continue a sequence.
int characters(std::string_view s)
{
    int n = 0;
    for (const unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

[[noreturn]] void badStored(const char* field, const QString& why)
{
    throw core::Error(QStringLiteral("Dado gravado inválido no campo %1: %2.").arg(QLatin1String(field), why));
}

} // namespace

PacketWriter::PacketWriter(std::vector<Field> fields) : m_fields(std::move(fields))
{
    m_out = "{\"fields\":[";
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Field& f = m_fields[i];
        if (i)
            m_out += ',';
        m_out += "{\"name\":\"";
        m_out += f.name; // our own constant names: nothing to escape
        m_out += "\",\"type\":\"";
        m_out += typeName(f.kind);
        m_out += '"';
        if (f.kind == Kind::String) {
            m_out += ",\"size\":";
            m_out += std::to_string(f.size);
        }
        m_out += '}';
    }
    m_out += "],\"rows\":[";
}

void PacketWriter::addRows(DbRows& rows)
{
    while (rows.next())
        addRow(rows);
}

void PacketWriter::addRow(DbRows& rows)
{
    if (m_rows++)
        m_out += ',';
    m_out += '[';
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const int col = static_cast<int>(c);
        if (c)
            m_out += ',';
        if (rows.isNull(col))
            m_out += "null";
        else if (m_fields[c].kind == Kind::Integer)
            m_out += std::to_string(rows.integer(col));
        else
            addCell(m_fields[c], rows.text(col));
    }
    m_out += ']';
}

void PacketWriter::addRow(const std::vector<std::optional<std::string_view>>& cells)
{
    if (m_rows++)
        m_out += ',';
    m_out += '[';
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        if (c)
            m_out += ',';
        if (c >= cells.size() || !cells[c])
            m_out += "null";
        else
            addCell(m_fields[c], *cells[c]);
    }
    m_out += ']';
}

void PacketWriter::addCell(const Field& f, std::string_view v)
{
    switch (f.kind) {
    case Kind::String: {
        if (characters(v) > f.size)
            badStored(f.name, QStringLiteral("mais de %1 caracteres").arg(f.size));
        // A fresh writer per value: it is a small object and keeps no state worth sharing.
        rpc::StringOut os(m_out);
        Writer w(os);
        if (!w.String(v.data(), static_cast<rapidjson::SizeType>(v.size())))
            badStored(f.name, QStringLiteral("texto que não é UTF-8"));
        break;
    }
    case Kind::Date:
        // YYYY-MM-DD (SQLite text, PostgreSQL's ISO output), maybe with a time already.
        if (v.size() < 10 || v[4] != '-' || v[7] != '-')
            badStored(f.name, QStringLiteral("data malformada"));
        m_out += '"';
        m_out.append(v.substr(0, 10));
        if (v.size() >= 19 && (v[10] == ' ' || v[10] == 'T')) {
            m_out += 'T';
            m_out.append(v.substr(11, 8));
        } else {
            m_out += "T00:00:00";
        }
        m_out += '"';
        break;
    case Kind::Integer:
        m_out.append(v);
        break;
    }
}

core::Value PacketWriter::finish()
{
    m_out += "]}";
    return core::Value::packet(std::move(m_out));
}

} // namespace qrv::server
