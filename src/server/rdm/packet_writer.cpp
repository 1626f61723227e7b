/*
 * Builds the JSON text of a data packet by appending to one string. A Layout prepares the text up
 * to the opening of the rows array; a whole-packet writer starts from that, addRow appends one
 * bracketed row at a time, and finish closes the text. Part writers hold rows alone, and join
 * moves their text into a whole-packet writer, which has to happen before finish. A cell that
 * breaks its field's rules throws in the middle of a row, so the writer is of no use after that.
 */
#include "server/rdm/packet_writer.h"

#include "core/errors.h"
#include "core/utf8.h"

#include <charconv>
#include <cstring>

namespace qrv::server {
namespace {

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

[[noreturn]] void badStored(const char* field, const QString& why)
{
    throw core::Error(
        QStringLiteral("Dado gravado inválido no campo %1: %2.").arg(QLatin1String(field), why));
}

} // namespace

PacketWriter::Layout::Layout(std::initializer_list<Field> fields) : m_fields(fields)
{
    m_header = "{\"fields\":[";
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Field& f = m_fields[i];
        if (i)
            m_header += ',';
        m_header += "{\"name\":\"";
        m_header += f.name; // our own constant names: nothing to escape
        m_header += "\",\"type\":\"";
        m_header += typeName(f.kind);
        m_header += '"';
        if (f.kind == Kind::String) {
            m_header += ",\"size\":";
            m_header += std::to_string(f.size);
        }
        m_header += '}';
    }
    m_header += "],\"rows\":[";
}

// The layout is held by reference and has to outlive the writer; its header text is copied.
PacketWriter::PacketWriter(const Layout& layout, const rpc::CallMemory* memory)
    : m_layout(layout), m_memory(memory), m_out(layout.header())
{
}

// m_out starts empty: a header here would end up in the middle of the joined rows.
PacketWriter::PacketWriter(const Layout& layout, const rpc::CallMemory* memory,
                           std::atomic<std::size_t>& partsBytes)
    : m_layout(layout), m_memory(memory), m_partsBytes(&partsBytes)
{
}

// Now and then, not on every row: the check reads a shared counter.
void PacketWriter::checkRoom()
{
    // Passes at row counts 0, 1024, 2048 and so on, so up to 1024 rows go in between two checks.
    if (!m_memory || (m_rows & 1023) != 0)
        return;
    std::size_t bytes = m_out.size();
    if (m_partsBytes) {
        // A part adds just its growth since its last check. With 5000 bytes now and 3000 counted
        // before, 2000 go in; fetch_add returns the total without them, so they are added once
        // more to get the total to test.
        const std::size_t added = m_out.size() - m_counted;
        m_counted = m_out.size();
        bytes = m_partsBytes->fetch_add(added, std::memory_order_relaxed) + added;
    }
    if (!m_memory->fits(bytes))
        throw core::Error(rpc::CallMemory::answerTooLarge());
}

void PacketWriter::join(std::span<PacketWriter* const> parts)
{
    // Two bytes for the closing "]}" and one comma per part: the finished text needs no more than
    // this, so the reserve below serves finish as well.
    std::size_t bytes = m_out.size() + 2;
    for (const PacketWriter* p : parts)
        bytes += p->m_out.size() + 1;
    if (m_memory && !m_memory->fits(bytes))
        throw core::Error(rpc::CallMemory::answerTooLarge());
    m_out.reserve(bytes);
    for (PacketWriter* p : parts) {
        // An empty part would leave a comma with no row after it.
        if (!p->m_rows)
            continue;
        if (m_rows)
            m_out += ',';
        m_out += p->m_out;
        m_rows += p->m_rows;
        p->m_rows = 0;
        // Swapping with a temporary gives the part's buffer back before the next part is copied;
        // clear() would keep the capacity.
        std::string().swap(p->m_out);
    }
}

void PacketWriter::addRows(DbRows& rows)
{
    while (rows.next())
        addRow(rows);
}

void PacketWriter::addRow(DbRows& rows)
{
    checkRoom();
    // The count before the increment decides: the first row gets no comma, each later one does.
    if (m_rows++)
        m_out += ',';
    m_out += '[';
    const std::vector<Field>& fields = m_layout.fields();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const int col = static_cast<int>(c);
        if (c)
            m_out += ',';
        if (fields[c].kind == Kind::Integer) {
            if (rows.isNull(col)) {
                m_out += "null";
            } else {
                char digits[24];
                const auto r = std::to_chars(digits, digits + sizeof digits, rows.integer(col));
                m_out.append(digits, r.ptr);
            }
        } else if (const auto text = rows.textOrNull(col)) {
            addCell(fields[c], *text);
        } else {
            m_out += "null";
        }
    }
    m_out += ']';
}

void PacketWriter::addRow(const std::vector<std::optional<std::string_view>>& cells)
{
    checkRoom();
    if (m_rows++)
        m_out += ',';
    m_out += '[';
    const std::vector<Field>& fields = m_layout.fields();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c)
            m_out += ',';
        // A row shorter than the layout is filled up with nulls; cells past the last field are
        // ignored.
        if (c >= cells.size() || !cells[c])
            m_out += "null";
        else
            addCell(fields[c], *cells[c]);
    }
    m_out += ']';
}

void PacketWriter::addCell(const Field& f, std::string_view v)
{
    switch (f.kind) {
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so the units are counted only when
    // the bytes exceed the width: "ação" in a field of 5 has 6 bytes but 4 units, and passes.
    case Kind::String: {
        // The width is told first, as when it is checked before the encoding.
        if (v.size() > static_cast<std::size_t>(f.size) &&
            core::utf16Length(v) > static_cast<std::size_t>(f.size))
            badStored(f.name, QStringLiteral("mais de %1 caracteres").arg(f.size));
        if (!core::validUtf8(v))
            badStored(f.name, QStringLiteral("texto que não é UTF-8"));
        rpc::appendJsonString(m_out, v);
        break;
    }
    case Kind::Date: {
        // YYYY-MM-DD (SQLite text, PostgreSQL's ISO output), maybe with a time already.
        if (v.size() < 10 || v[4] != '-' || v[7] != '-')
            badStored(f.name, QStringLiteral("data malformada"));
        // The quoted "YYYY-MM-DDTHH:MM:SS" put together aside and appended at once.
        char quoted[] = "\"YYYY-MM-DDT00:00:00\"";
        // The date fills positions 1 to 10, after the quote; the T at 11 stays and a time goes to
        // 12 to 19. Without a time the zeros stand, and whatever follows the seconds is dropped.
        std::memcpy(quoted + 1, v.data(), 10);
        if (v.size() >= 19 && (v[10] == ' ' || v[10] == 'T'))
            std::memcpy(quoted + 12, v.data() + 11, 8);
        m_out.append(quoted, sizeof quoted - 1);
        break;
    }
    // Comes from the overload that takes cells; the one for query rows formats integers itself.
    // The text goes in unquoted, so the caller must hand over a JSON number.
    case Kind::Integer:
        m_out.append(v);
        break;
    }
}

core::Value PacketWriter::finish()
{
    // The text is moved out, so this is the writer's last call.
    m_out += "]}";
    return core::Value::packet(std::move(m_out));
}

} // namespace qrv::server
