#pragma once
#include "framework/fw_export.h"

#include <QStringList>
#include <string_view>
#include <vector>

namespace qrv::fw {

// What a column of an exported list holds, for file formats that keep types (a workbook): the
// texts shown are written as they are, and a Number or Date column's text that reads as one (a
// pt-BR decimal "7,5", a date "15/03/2026") becomes a number or a date cell instead.
enum class CellKind { Text, Number, Date };

// Where an exported list goes, one row of texts at a time (the titles first).
class QRV_FW_EXPORT TableSink {
public:
    virtual ~TableSink() = default;
    virtual void addRow(const QStringList& cells) = 0;
    // The same row as UTF-8 bytes, for a list read straight from its storage (an export of a
    // million rows); a sink that has nothing faster takes it as texts.
    virtual void addRowUtf8(const std::vector<std::string_view>& cells);
    // Completes the file; false with the reason (pt-BR) when it could not be written.
    virtual bool finish(QString& error) = 0;
};

} // namespace qrv::fw
