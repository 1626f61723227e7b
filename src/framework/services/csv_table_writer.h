#pragma once
#include "framework/fw_export.h"
#include "framework/services/table_sink.h"

#include <QByteArray>

class QIODevice;

namespace qrv::fw {

// CSV as spreadsheet programs set to pt-BR open it as columns: UTF-8 with a byte-order mark, ';'
// between cells, CRLF between rows, and a cell holding ';', '"', a line break or an outer blank
// quoted with its '"' doubled. A cell that a spreadsheet would take for a formula (starting with
// '=', '+', '-', '@', a tab or a carriage return) gets a leading apostrophe, so a name typed by
// someone else never runs as one.
class QRV_FW_EXPORT CsvTableWriter : public TableSink {
public:
    explicit CsvTableWriter(QIODevice& out);
    void addRow(const QStringList& cells) override;
    void addRowUtf8(const std::vector<std::string_view>& cells) override;
    bool finish(QString& error) override;

    static QByteArray encodeCell(const QString& cell);
    // Appends the cell's encoding to `out`; the same rules for a text and for its UTF-8 bytes.
    static void appendCell(QByteArray& out, const QString& cell);
    static void appendCell(QByteArray& out, std::string_view utf8);

private:
    bool flush();

    QIODevice& m_out;
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace qrv::fw
