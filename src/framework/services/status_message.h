#pragma once
#include "framework/fw_export.h"

#include <QString>

class QWidget;

namespace qrv::fw {

// A short note in the status bar of the main window that holds `from` (the host's window for a
// screen inside it), cleared after timeoutMs. Nothing happens where that window has no status bar.
QRV_FW_EXPORT void showStatusMessage(const QWidget* from, const QString& text, int timeoutMs = 10000);

// The text the status bar of the window holding `from` shows now; empty when none.
QRV_FW_EXPORT QString currentStatusMessage(const QWidget* from);

} // namespace qrv::fw
