#include "host_application.h"
#include "host_controller.h"

int main(int argc, char** argv)
{
    qrv::host::HostApplication app(argc, argv);
    qrv::host::HostController host;
    if (const auto stop = host.start(app.arguments()))
        return *stop;
    const int code = app.exec();
    host.shutdown();
    return code;
}
