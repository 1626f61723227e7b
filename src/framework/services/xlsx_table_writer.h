#pragma once
#include "framework/fw_export.h"
#include "framework/services/table_sink.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qrv::fw {

class DeflateChunks;

// A workbook of one sheet named "Lista", written row by row straight into its zip as the rows
// come (the sheet's XML compressed in chunks on worker threads, so a million rows take a few
// chunks of memory and little time): the first row as bold titles, then each cell by its column's
// kind - a date shown dd/mm/yyyy (with its time, dd/mm/yyyy hh:mm:ss) as a date cell with that
// format, a number as a number, anything else (codes with their leading zeros included, a date
// before 1900 that a spreadsheet cannot show) as a text, never a formula. Every number in the
// file's own XML is written with a point, whatever the user's locale. Complete only when finished:
// a writer dropped before, or one that failed, leaves no file at the path.
class QRV_FW_EXPORT XlsxTableWriter : public TableSink {
public:
    static constexpr int kMaxRows = 1048576;    // a sheet's rows, the titles included
    static constexpr int kMaxColumns = 16384;   // and its columns
    static constexpr int kMaxCellChars = 32767; // characters of one cell's text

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
    enum Style { Plain = 0, Bold = 1, Day = 2, DayTime = 3 }; // the cell formats, as styles.xml lists them

    bool open(const std::vector<Column>& columns);
    bool writePart(const char* name, const std::string& xml);
    bool writeCompressed(const char* data, size_t size);
    std::string sheetStart(const std::vector<Column>& columns) const;
    std::string sheetHead() const;
    bool canAddRow();
    void addCell(uint32_t column, std::string_view utf8);
    bool addTyped(uint32_t column, std::string_view utf8);
    void addText(uint32_t column, std::string_view utf8);
    void startCell(uint32_t column, Style style, bool text);
    void endRow();
    bool close();
    void fail(const QString& reason);

    QString m_path;
    std::vector<CellKind> m_kinds;
    std::vector<std::string> m_letters; // each column's letters, as far as used
    void* m_zip = nullptr;
    void* m_file = nullptr; // the zip's stream (a FILE*), to know where the sheet's head lies
    int64_t m_headAt = -1;  // file offset of the sheet's head, rewritten at the end with its range
    std::unique_ptr<DeflateChunks> m_deflate;
    std::string m_xml;         // the sheet's XML not yet handed to the compressors
    char m_rowNumber[12] = {}; // the current row's number, as the cells' references spell it
    size_t m_rowNumberSize = 0;
    bool m_rowOpen = false;
    uint32_t m_row = 0; // 0: the titles
    uint32_t m_minRow = UINT32_MAX, m_maxRow = 0, m_minColumn = UINT32_MAX, m_maxColumn = 0;
    QString m_failure; // the first reason the workbook cannot be completed (pt-BR)
    bool m_finished = false;
};

} // namespace qrv::fw
