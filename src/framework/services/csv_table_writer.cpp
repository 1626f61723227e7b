#include "framework/services/csv_table_writer.h"

#include <QIODevice>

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
    const QString s = looksLikeFormula(cell) ? QLatin1Char('\'') + cell : cell;
    if (!needsQuotes(s))
        return s.toUtf8();
    QByteArray q = s.toUtf8().replace('"', "\"\"");
    q.prepend('"');
    q.append('"');
    return q;
}

void CsvTableWriter::addRow(const QStringList& cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_buffer.append(';');
        m_buffer.append(encodeCell(cells[i]));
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
