#include "host_application.h"
#include "host_controller.h"
#include "host_options.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A server that closes a TLS connection mid-write must cost a failed call, not the host (the
    // TLS layer writes with plain write(), which raises SIGPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    {
        // The options first, on an application object that needs no display: --help, --version
        // and a bad option answer on a terminal without a window system too.
        QCoreApplication console(argc, argv);
        qrv::host::HostApplication::describe(console);
        qrv::host::HostOptions options;
        if (const auto stop = qrv::host::HostController::readOptions(console.arguments(), options))
            return *stop;
    }
    qrv::host::HostApplication app(argc, argv);
    qrv::host::HostController host;
    if (const auto stop = host.start(app.arguments()))
        return *stop;
    const int code = app.exec();
    host.shutdown();
    return code;
}
