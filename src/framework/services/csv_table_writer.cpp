#include "framework/services/csv_table_writer.h"

#include <QIODevice>
#include <QStringEncoder>
#include <array>
#include <cstring>

namespace qrv::fw {

namespace {
constexpr qsizetype kFlushBytes = 1 << 20;

// The rules read the cell's UTF-8 bytes: every character they look for is ASCII, and no byte of a
// longer character is one.
constexpr std::array<bool, 256> kQuoted = [] {
    std::array<bool, 256> t{};
    t[';'] = t['"'] = t['\n'] = t['\r'] = true;
    return t;
}();

bool looksLikeFormula(std::string_view s)
{
    if (s.empty())
        return false;
    const char c = s.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

bool needsQuotes(std::string_view s)
{
    if (s.empty())
        return false;
    if (s.front() == ' ' || s.back() == ' ')
        return true;
    for (const char c : s)
        if (kQuoted[static_cast<unsigned char>(c)])
            return true;
    return false;
}

// The most a cell's encoding takes: every byte a doubled quote, the apostrophe and the quotes.
size_t encodedBound(std::string_view cell)
{
    return 2 * cell.size() + 3;
}

// Writes the cell's encoding at `p`, which has room for encodedBound(cell); returns its end. A
// formula's apostrophe changes no quoting: such a cell never starts with a blank.
char* writeCell(char* p, std::string_view cell)
{
    const bool formula = looksLikeFormula(cell);
    if (!needsQuotes(cell)) {
        if (formula)
            *p++ = '\'';
        if (!cell.empty())
            std::memcpy(p, cell.data(), cell.size());
        return p + cell.size();
    }
    *p++ = '"';
    if (formula)
        *p++ = '\'';
    for (const char c : cell) {
        if (c == '"')
            *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    return p;
}
} // namespace

CsvTableWriter::CsvTableWriter(QIODevice& out) : m_out(out)
{
    m_buffer.reserve(kFlushBytes + 4096);
    m_buffer.append("\xEF\xBB\xBF");
}

QByteArray CsvTableWriter::encodeCell(const QString& cell)
{
    QByteArray out;
    appendCell(out, cell);
    return out;
}

void CsvTableWriter::appendCell(QByteArray& out, const QString& cell)
{
    const QByteArray utf8 = cell.toUtf8();
    appendCell(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void CsvTableWriter::appendCell(QByteArray& out, std::string_view utf8)
{
    const qsizetype at = out.size();
    out.resize(at + qsizetype(encodedBound(utf8)));
    out.truncate(writeCell(out.data() + at, utf8) - out.constData());
}

void CsvTableWriter::addRow(const QStringList& cells)
{
    std::vector<QByteArray> utf8;
    std::vector<std::string_view> views;
    for (const QString& cell : cells) {
        utf8.push_back(cell.toUtf8());
        views.emplace_back(utf8.back().constData(), size_t(utf8.back().size()));
    }
    addRowUtf8(views);
}

void CsvTableWriter::addRowUtf8(const std::vector<std::string_view>& cells)
{
    // One room for the whole row, written through a pointer: no growing check per byte.
    size_t bound = cells.size() + 2;
    for (const std::string_view cell : cells)
        bound += encodedBound(cell);
    const qsizetype at = m_buffer.size();
    m_buffer.resize(at + qsizetype(bound));
    char* p = m_buffer.data() + at;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            *p++ = ';';
        p = writeCell(p, cells[i]);
    }
    *p++ = '\r';
    *p++ = '\n';
    m_buffer.truncate(p - m_buffer.constData());
    if (m_buffer.size() >= kFlushBytes)
        flush();
}

bool CsvTableWriter::flush()
{
    if (!m_failed && !m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_buffer.resize(0); // keeps its room
    return !m_failed;
}

bool CsvTableWriter::finish(QString& error)
{
    if (flush())
        return true;
    error = m_out.errorString();
    return false;
}

} // namespace qrv::fw
