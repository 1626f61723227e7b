#include "framework/services/xlsx_table_writer.h"

#include "framework/services/shown_value.h"

#include <QDir>
#include <QLocale>
#include <xlsxwriter.h>

namespace qrv::fw {

XlsxTableWriter::XlsxTableWriter(const QString& path, const std::vector<Column>& columns)
{
    const CNumericLocale::Scope numeric(m_numeric);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmp.constData());
    m_book = workbook_new_opt(file.constData(), &options);
    if (!m_book) {
        m_error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return;
    }
    m_sheet = workbook_add_worksheet(m_book, "Lista");
    m_bold = workbook_add_format(m_book);
    format_set_bold(m_bold);
    m_date = workbook_add_format(m_book);
    format_set_num_format(m_date, "dd/mm/yyyy");
    m_dateTime = workbook_add_format(m_book);
    format_set_num_format(m_dateTime, "dd/mm/yyyy hh:mm:ss");
    for (size_t c = 0; c < columns.size(); ++c) {
        m_kinds.push_back(columns[c].kind);
        if (columns[c].width > 0)
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), columns[c].width, nullptr);
    }
}

XlsxTableWriter::~XlsxTableWriter()
{
    if (m_book) { // not finished: release without keeping what was written
        const CNumericLocale::Scope numeric(m_numeric);
        workbook_close(m_book);
    }
}

int XlsxTableWriter::writeTyped(quint32 column, const QString& text)
{
    const CellKind kind = column < m_kinds.size() ? m_kinds[column] : CellKind::Text;
    if (m_row > 0 && kind == CellKind::Number) {
        if (const auto n = shown_value::number(text))
            return worksheet_write_number(m_sheet, m_row, lxw_col_t(column), *n, nullptr);
    } else if (m_row > 0 && kind == CellKind::Date) {
        if (const auto at = shown_value::dateTime(text)) {
            const QDate d = at->date();
            const QTime t = at->time();
            lxw_datetime when{d.year(), d.month(), d.day(), t.hour(), t.minute(), double(t.second())};
            return worksheet_write_datetime(m_sheet, m_row, lxw_col_t(column), &when,
                                            text.size() > 10 ? m_dateTime : m_date);
        }
    }
    return kNotTyped;
}

int XlsxTableWriter::writeText(quint32 column, const char* utf8)
{
    return worksheet_write_string(m_sheet, m_row, lxw_col_t(column), utf8, m_row == 0 ? m_bold : nullptr);
}

bool XlsxTableWriter::isTyped(quint32 column) const
{
    return m_row > 0 && column < m_kinds.size() && m_kinds[column] != CellKind::Text;
}

bool XlsxTableWriter::canAddRow()
{
    if (!m_sheet || m_error != LXW_NO_ERROR)
        return false;
    if (m_row >= quint32(kMaxRows)) {
        m_error = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
        return false;
    }
    return true;
}

void XlsxTableWriter::addRow(const QStringList& cells)
{
    if (!canAddRow())
        return;
    const CNumericLocale::Scope numeric(m_numeric);
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (cells[c].isEmpty())
            continue;
        int e = isTyped(quint32(c)) ? writeTyped(quint32(c), cells[c]) : kNotTyped;
        if (e == kNotTyped)
            e = writeText(quint32(c), cells[c].toUtf8().constData());
        if (e != LXW_NO_ERROR) {
            m_error = e;
            return;
        }
    }
    ++m_row;
}

void XlsxTableWriter::addRowUtf8(const std::vector<std::string_view>& cells)
{
    if (!canAddRow())
        return;
    const CNumericLocale::Scope numeric(m_numeric);
    for (size_t c = 0; c < cells.size(); ++c) {
        const std::string_view cell = cells[c];
        if (cell.empty())
            continue;
        // Only a number's or a date's text is read as a text; the rest goes as its bytes.
        int e = isTyped(quint32(c))
                    ? writeTyped(quint32(c), QString::fromUtf8(cell.data(), qsizetype(cell.size())))
                    : kNotTyped;
        if (e == kNotTyped) {
            m_text.assign(cell); // the library wants it ended by a zero
            e = writeText(quint32(c), m_text.c_str());
        }
        if (e != LXW_NO_ERROR) {
            m_error = e;
            return;
        }
    }
    ++m_row;
}

bool XlsxTableWriter::finish(QString& error)
{
    if (!m_book) {
        error = QStringLiteral("não foi possível criar a planilha");
        return false;
    }
    lxw_error closed;
    {
        const CNumericLocale::Scope numeric(m_numeric);
        closed = workbook_close(m_book);
    }
    m_book = nullptr;
    const int e = m_error != LXW_NO_ERROR ? m_error : closed;
    if (e == LXW_NO_ERROR)
        return true;
    error = e == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE
                ? QStringLiteral("a planilha comporta no máximo %1 linhas")
                      .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(kMaxRows))
                : QString::fromUtf8(lxw_strerror(lxw_error(e)));
    return false;
}

} // namespace qrv::fw
