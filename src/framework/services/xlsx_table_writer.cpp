#include "framework/services/xlsx_table_writer.h"

#include <QDir>
#include <QLocale>
#include <xlsxwriter.h>

namespace qrv::fw {

XlsxTableWriter::XlsxTableWriter(const QString& path, const std::vector<double>& columnWidths)
{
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
    for (size_t c = 0; c < columnWidths.size(); ++c)
        worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), columnWidths[c], nullptr);
}

XlsxTableWriter::~XlsxTableWriter()
{
    if (m_book) // not finished: release without keeping what was written
        workbook_close(m_book);
}

void XlsxTableWriter::addRow(const QStringList& cells)
{
    if (!m_sheet || m_error != LXW_NO_ERROR)
        return;
    if (m_row >= quint32(kMaxRows)) {
        m_error = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
        return;
    }
    lxw_format* format = m_row == 0 ? m_bold : nullptr;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        if (cells[c].isEmpty())
            continue;
        const QByteArray utf8 = cells[c].toUtf8();
        const lxw_error e = worksheet_write_string(m_sheet, m_row, lxw_col_t(c), utf8.constData(), format);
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
    const lxw_error closed = workbook_close(m_book);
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
