/*
 * Loads and installs the toolkit's translator once; a failed attempt is not remembered, so a later
 * call tries again.
 */
#include "framework/services/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qrv::fw {

bool installToolkitTranslations()
{
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    // The application is the parent, so an installed translator lives as long as it.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(qt)) {
        delete qt;
        return false;
    }
    installed = qt;
    return true;
}

} // namespace qrv::fw
