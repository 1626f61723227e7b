#include "framework/services/csv_table_writer.h"

#include <QIODevice>
#include <QStringEncoder>

namespace qrv::fw {

namespace {
constexpr qsizetype kFlushBytes = 1 << 20;

bool looksLikeFormula(const QString& s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

bool needsQuotes(const QString& s)
{
    if (s.isEmpty())
        return false;
    if (s.front() == u' ' || s.back() == u' ')
        return true;
    for (const QChar c : s)
        if (c == u';' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    return false;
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
    // UTF-8 straight into the row buffer, without a text of its own per cell.
    const auto appendUtf8 = [&out](QStringView s) {
        const qsizetype at = out.size();
        out.resize(at + s.size() * 3);
        QStringEncoder utf8(QStringEncoder::Utf8);
        char* end = utf8.appendToBuffer(out.data() + at, s);
        out.truncate(end - out.constData());
    };
    // A formula's apostrophe changes no quoting: such a cell never starts with a blank.
    const bool formula = looksLikeFormula(cell);
    if (!needsQuotes(cell)) {
        if (formula)
            out.append('\'');
        appendUtf8(cell);
        return;
    }
    out.append('"');
    if (formula)
        out.append('\'');
    qsizetype from = 0;
    for (qsizetype q = cell.indexOf(u'"'); q >= 0; q = cell.indexOf(u'"', from)) {
        appendUtf8(QStringView(cell).mid(from, q - from));
        out.append("\"\"");
        from = q + 1;
    }
    appendUtf8(QStringView(cell).mid(from));
    out.append('"');
}

void CsvTableWriter::addRow(const QStringList& cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_buffer.append(';');
        appendCell(m_buffer, cells[i]);
    }
    m_buffer.append("\r\n");
    if (m_buffer.size() >= kFlushBytes)
        flush();
}

bool CsvTableWriter::flush()
{
    if (!m_failed && !m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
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
