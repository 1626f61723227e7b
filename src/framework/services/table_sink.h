#pragma once
#include "framework/fw_export.h"

#include <QStringList>

namespace qrv::fw {

// Where an exported list goes, one row of texts at a time (the titles first).
class QRV_FW_EXPORT TableSink {
public:
    virtual ~TableSink() = default;
    virtual void addRow(const QStringList& cells) = 0;
    // Completes the file; false with the reason (pt-BR) when it could not be written.
    virtual bool finish(QString& error) = 0;
};

} // namespace qrv::fw
