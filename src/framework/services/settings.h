#pragma once
#include "framework/fw_export.h"

#include <QSettings>
#include <QString>
#include <memory>

namespace qrv::fw {

// The settings file shared by host and modules: ~/.config/qrv/qrv.ini (QSettings INI format).
// setSettingsFile points it elsewhere (tests); an empty path restores the default.
QRV_FW_EXPORT void setSettingsFile(const QString& path);
QRV_FW_EXPORT QString settingsFile();
QRV_FW_EXPORT std::unique_ptr<QSettings> openSettings();

} // namespace qrv::fw
