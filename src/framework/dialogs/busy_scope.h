#pragma once
#include "framework/fw_export.h"

#include <QString>

class QWidget;

namespace qrv::fw {

// Shows the busy indicator for the life of the scope and takes it down on every way out.
class QRV_FW_EXPORT BusyScope {
public:
    explicit BusyScope(const QString& caption = {}, int kind = 1, QWidget* mainForm = nullptr);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

} // namespace qrv::fw
