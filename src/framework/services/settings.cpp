/*
 * Opens the shared INI settings, at the override path when one is set and otherwise in the user
 * scope; each call builds a new QSettings.
 */
#include "framework/services/settings.h"

namespace qrv::fw {

namespace {

QString& overridePath()
{
    static QString path;
    return path;
}

} // namespace

void setSettingsFile(const QString& path)
{
    overridePath() = path;
}

QString settingsFile()
{
    // Asks a newly opened QSettings, so the path follows openSettings' own choice.
    return openSettings()->fileName();
}

std::unique_ptr<QSettings> openSettings()
{
    if (!overridePath().isEmpty())
        return std::make_unique<QSettings>(overridePath(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qrv"),
                                       QStringLiteral("qrv"));
}

} // namespace qrv::fw
