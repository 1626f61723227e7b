/*
 * Builds a data packet's JSON in one growing string. A Layout prepares the header as far as the
 * opening of the rows array; the writer starts from a copy of it, appends each row as an array,
 * and finish closes the text and moves it out, so no row may follow. Cells are checked while they
 * are written, and one that does not fit its field throws, leaving a half-written text that must
 * not be used. The writer refers to its Layout, which must outlive it.
 */
#include "packet_writer.h"

#include "core/errors.h"

#include <charconv>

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

// Bytes that end a plain run: quote, backslash, controls and everything outside ASCII.
constexpr bool plain(unsigned char c)
{
    // 0x7F passes as plain, since JSON asks for escapes only below 0x20.
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The length of the well-formed UTF-8 sequence that starts at p (lead byte >= 0x80), or 0.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    // The bounds test comes first, so a sequence cut short by the end of the text gives 0 and no
    // byte past it is read.
    const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    // A second byte below 0xA0 would be an overlong form of a code point under U+0800.
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) // no surrogates
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    // Likewise, a second byte below 0x90 would encode a code point under U+10000.
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // A second byte above 0x8F would go beyond U+10FFFF, the last code point.
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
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
    // Left open on purpose: the rows follow, and finish adds the closing "]}".
    m_header += "],\"rows\":[";
}

PacketWriter::PacketWriter(const Layout& layout) : m_layout(layout), m_out(layout.header()) {}

// Copies runs of plain bytes whole and takes other characters one at a time. For a, a quote and é
// (four bytes) it appends the run "a", an escaped quote and the two bytes of é, and sets
// characters to 3.
bool PacketWriter::appendJsonString(std::string& out, std::string_view s, std::size_t& characters)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Taken before the opening quote, so that invalid text leaves out just as it was.
    const std::size_t rollback = out.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    std::size_t count = 0;
    out += '"';
    while (p < end) {
        const auto* run = p;
        while (p < end && plain(*p))
            ++p;
        if (p != run) {
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            count += static_cast<std::size_t>(p - run);
            // The text ended with a plain run; going on would read *p past the end.
            if (p == end)
                break;
        }
        const unsigned char c = *p;
        if (c >= 0x80) {
            const std::size_t n = sequenceLength(p, end);
            if (!n) {
                out.resize(rollback);
                return false;
            }
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            out += '\\';
            switch (c) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '\b':
                out += 'b';
                break;
            case '\f':
                out += 'f';
                break;
            case '\n':
                out += 'n';
                break;
            case '\r':
                out += 'r';
                break;
            case '\t':
                out += 't';
                break;
            default: {
                const char u[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(u, sizeof u);
            }
            }
            ++p;
        }
        // One escape or one multi-byte sequence is one character, however many bytes it took.
        ++count;
    }
    out += '"';
    characters = count;
    return true;
}

void PacketWriter::addRows(DbRows& rows)
{
    while (rows.next())
        addRow(rows);
}

void PacketWriter::addRow(DbRows& rows)
{
    // The old count is tested: 0 for the first row, which gets no comma, and the row is counted in
    // the same step.
    if (m_rows++)
        m_out += ',';
    m_out += '[';
    const std::vector<Field>& fields = m_layout.fields();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const int col = static_cast<int>(c);
        if (c)
            m_out += ',';
        if (rows.isNull(col)) {
            m_out += "null";
        } else if (fields[c].kind == Kind::Integer) {
            // A 64-bit integer takes at most 20 characters with its sign, so to_chars has room.
            char digits[24];
            const auto r = std::to_chars(digits, digits + sizeof digits, rows.integer(col));
            m_out.append(digits, r.ptr);
        } else {
            addCell(fields[c], rows.text(col));
        }
    }
    m_out += ']';
}

void PacketWriter::addRow(const std::vector<std::optional<std::string_view>>& cells)
{
    if (m_rows++)
        m_out += ',';
    m_out += '[';
    const std::vector<Field>& fields = m_layout.fields();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c)
            m_out += ',';
        // A row with fewer cells than fields is filled up with null; cells beyond the fields are
        // not looked at.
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
    case Kind::String: {
        std::size_t characters = 0;
        if (!appendJsonString(m_out, v, characters)) {
            // The length is told first, as when it is checked before the encoding.
            for (const unsigned char c : v)
                characters += (c & 0xC0) != 0x80;
            // appendJsonString sets no count when it fails, so the loop above counted the bytes
            // that are not continuation bytes.
            if (characters > static_cast<std::size_t>(f.size))
                badStored(f.name, QStringLiteral("mais de %1 caracteres").arg(f.size));
            badStored(f.name, QStringLiteral("texto que não é UTF-8"));
        }
        // Characters are compared, not bytes: "ação" has six bytes and fits a size of 4.
        if (characters > static_cast<std::size_t>(f.size))
            badStored(f.name, QStringLiteral("mais de %1 caracteres").arg(f.size));
        break;
    }
    case Kind::Date:
        // YYYY-MM-DD (SQLite text, PostgreSQL's ISO output), maybe with a time already.
        if (v.size() < 10 || v[4] != '-' || v[7] != '-')
            badStored(f.name, QStringLiteral("data malformada"));
        m_out += '"';
        m_out.append(v.substr(0, 10));
        // "2024-03-05 14:30:00.123" leaves as "2024-03-05T14:30:00", without the fraction; a bare
        // "2024-03-05" gets midnight.
        if (v.size() >= 19 && (v[10] == ' ' || v[10] == 'T')) {
            m_out += 'T';
            m_out.append(v.substr(11, 8));
        } else {
            m_out += "T00:00:00";
        }
        m_out += '"';
        break;
    case Kind::Integer:
        // Written without quotes and as it stands, so the caller must pass the text of a JSON
        // number. Integers from DbRows are formatted in addRow and do not come here.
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
