#include "host_application.h"

#include "app_icon.h"

#include "framework/services/guard.h"

#include <exception>

namespace qrv::host {

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("qrv-host"));
    setApplicationDisplayName(QStringLiteral("QRV"));
    setOrganizationName(QStringLiteral("qrv"));
    setApplicationVersion(QStringLiteral("0.1"));
    installApplicationIcon();
}

bool HostApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        fw::guard([error] { std::rethrow_exception(error); });
        return false;
    }
}

} // namespace qrv::host
