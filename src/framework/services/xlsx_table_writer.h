#pragma once
#include "framework/fw_export.h"
#include "framework/services/c_numeric_locale.h"
#include "framework/services/table_sink.h"

#include <QString>
#include <string>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace qrv::fw {

// A workbook of one sheet written with libxlsxwriter, row by row (its constant-memory mode, so a
// million rows take little memory): the first row as bold titles, then each cell by its column's
// kind - a date shown dd/mm/yyyy as a date cell with that format, a number as a number, anything
// else (codes with their leading zeros included) as a text, never a formula. Written to the path
// when finished. Every number in the file's own XML is written with a point, whatever the user's
// locale.
class QRV_FW_EXPORT XlsxTableWriter : public TableSink {
public:
    static constexpr int kMaxRows = 1048576; // a sheet's rows, the titles included

    struct Column {
        double width = 0; // characters; 0: the sheet's default
        CellKind kind = CellKind::Text;
    };

    XlsxTableWriter(const QString& path, const std::vector<Column>& columns);
    ~XlsxTableWriter() override;
    XlsxTableWriter(const XlsxTableWriter&) = delete;
    XlsxTableWriter& operator=(const XlsxTableWriter&) = delete;

    void addRow(const QStringList& cells) override;
    void addRowUtf8(const std::vector<std::string_view>& cells) override;
    bool finish(QString& error) override;

private:
    static constexpr int kNotTyped = -1;

    bool canAddRow();
    bool isTyped(quint32 column) const; // a number's or a date's column, below the titles
    // An lxw_error; kNotTyped when the text reads as no number or date: it goes as a text.
    int writeTyped(quint32 column, const QString& text);
    int writeText(quint32 column, const char* utf8);

    CNumericLocale m_numeric;
    std::vector<CellKind> m_kinds;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_bold = nullptr;
    lxw_format* m_date = nullptr;
    lxw_format* m_dateTime = nullptr;
    quint32 m_row = 0;
    int m_error = 0;
    std::string m_text;
};

} // namespace qrv::fw
