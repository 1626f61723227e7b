// qrv-server: the application server of the evaluation module.
#include "app_server.h"
#include "core/errors.h"
#include "init_command.h"
#include "memory_policy.h"
#include "server_cli.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

using namespace qrv::server;

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

void fail(const QString& text)
{
    QTextStream(stderr) << "qrv-server: " << text << Qt::endl;
}

// SIGTERM and SIGINT are taken with sigwait in the main thread, so that stopping runs in plain
// code instead of a signal handler; every other thread has them blocked. On a signal the server
// stops accepting, lets the calls in flight write their answers, closes every connection and the
// process ends with 0.
int serve(const ServeOptions& options)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    MemoryPolicy::giveLargeBlocksBack();

    AppServer server(options);
    server.bind();
    std::thread runner([&] { server.run(); });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    runner.join();
    server.logEvent("stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("qrv-server"));
    try {
        const ServerCommand cmd = ServerCli::parse(argumentsOf(argc, argv));
        switch (cmd.kind) {
        case ServerCommand::Kind::Help:
            QTextStream(stdout) << cmd.helpText << Qt::endl;
            return 0;
        case ServerCommand::Kind::Init: {
            QTextStream out(stdout);
            InitCommand::run(cmd.init, out);
            return 0;
        }
        case ServerCommand::Kind::Serve:
            return serve(cmd.serve);
        }
    } catch (const qrv::core::Error& e) {
        fail(e.text());
        return 1;
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return 0;
}
