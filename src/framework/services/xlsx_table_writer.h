#pragma once
#include "framework/fw_export.h"
#include "framework/services/table_sink.h"

#include <QString>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace qrv::fw {

// A workbook of one sheet written with libxlsxwriter, row by row (its constant-memory mode, so a
// million rows take little memory): the first row as bold titles, every cell a text (never a
// formula). Written to the path when finished.
class QRV_FW_EXPORT XlsxTableWriter : public TableSink {
public:
    static constexpr int kMaxRows = 1048576; // a sheet's rows, the titles included

    // columnWidths in characters, one per column (may be empty).
    XlsxTableWriter(const QString& path, const std::vector<double>& columnWidths);
    ~XlsxTableWriter() override;
    XlsxTableWriter(const XlsxTableWriter&) = delete;
    XlsxTableWriter& operator=(const XlsxTableWriter&) = delete;

    void addRow(const QStringList& cells) override;
    bool finish(QString& error) override;

private:
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_bold = nullptr;
    quint32 m_row = 0;
    int m_error = 0;
};

} // namespace qrv::fw
