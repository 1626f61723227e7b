#pragma once
#include <QApplication>

namespace qrv::host {

// The host's QApplication: an exception that escapes an event handler anyway ends here, at the
// standard error display, instead of crossing the event loop.
class HostApplication : public QApplication {
    Q_OBJECT
public:
    HostApplication(int& argc, char** argv);
    // The names and version that the settings file and --version use, on any application object.
    static void describe(QCoreApplication& app);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace qrv::host
