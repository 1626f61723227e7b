/*
 * Sets up the application object and keeps exceptions out of Qt's event loop. The constructor sets
 * the names first, then the icon and the toolkit translations; notify forwards each event and
 * hands a caught exception to guard.
 */
#include "host_application.h"

#include "app_icon.h"

#include "framework/services/guard.h"
#include "framework/services/toolkit_translations.h"

#include <exception>

namespace qrv::host {

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    describe(*this);
    setApplicationDisplayName(QStringLiteral("QRV"));
    installApplicationIcon();
    fw::installToolkitTranslations();
}

void HostApplication::describe(QCoreApplication& app)
{
    app.setApplicationName(QStringLiteral("qrv-host"));
    app.setOrganizationName(QStringLiteral("qrv"));
    app.setApplicationVersion(QStringLiteral(QRV_VERSION));
}

bool HostApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Rethrowing inside guard leaves the handling of the different exception types to it; the
        // false below tells Qt the event was not handled.
        fw::guard([error] { std::rethrow_exception(error); });
        return false;
    }
}

} // namespace qrv::host
