// qrv-server: the application server of the evaluation module.
#include "core/errors.h"
#include "server/app_server.h"
#include "server/init_command.h"
#include "server/memory_policy.h"
#include "server/server_cli.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/stat.h>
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

// SIGTERM, SIGINT and SIGHUP are taken with sigwait in the main thread, so that they are handled in
// plain code instead of a signal handler; every other thread has them blocked. SIGHUP reopens the
// log file (rotation). On a stop signal the server stops accepting, lets the calls in flight write
// their answers, closes every connection and the process ends with 0.
int serve(const ServeOptions& options)
{
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    ::umask(077); // whatever else the server creates is its owner's only, too
    MemoryPolicy::giveLargeBlocksBack();

    AppServer server(options);
    server.bind();
    std::thread runner([&] { server.run(); });
    int sig = 0;
    while (sigwait(&handled, &sig) == 0 && sig == SIGHUP)
        server.reopenLog();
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
