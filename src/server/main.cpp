// qrv-server: the application server of the evaluation module.
#include "core/errors.h"
#include "server/app_server.h"
#include "server/backup_command.h"
#include "server/init_command.h"
#include "server/log/journal_stream.h"
#include "server/memory_policy.h"
#include "server/server_cli.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <functional>
#include <pthread.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <thread>
#include <unistd.h>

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
    const char* priority =
        JournalStream::isJournal(STDERR_FILENO) ? JournalStream::prefix(JournalStream::Error) : "";
    QTextStream(stderr) << priority << "qrv-server: " << text << Qt::endl;
}

// Root could write anywhere and keep files the service's user cannot open afterwards.
void refuseRoot(bool allowed)
{
    if (::geteuid() == 0 && !allowed)
        throw qrv::core::Error(QStringLiteral(
            "recusa servir como root: execute-o como o usuário do serviço (por exemplo, sudo -u qrv "
            "qrv-server serve) ou, se for mesmo preciso, dê --allow-root."));
}

// SIGTERM, SIGINT and SIGHUP are taken with sigwait in the main thread, so that they are handled in
// plain code instead of a signal handler; every other thread has them blocked. SIGHUP reopens the
// log file (rotation) and reads the settings again (readSettings: the same command line and
// settings file as at start), applying those that change without a restart. On a stop signal the server stops
// accepting, lets the calls in flight write their answers, closes every connection and the process ends with
// 0; SIGTERM drains first. Under systemd (Type=notify) the service manager hears when the server listens,
// reloads and stops; elsewhere sd_notify does nothing.
int serve(const ServeOptions& options, const std::function<ServeOptions()>& readSettings)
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
    const int port = server.bind();
    std::thread runner([&] { server.run(); });
    sd_notifyf(0, "READY=1\nSTATUS=Atendendo em %s:%d", options.host.c_str(), port);
    int sig = 0;
    while (sigwait(&handled, &sig) == 0 && sig == SIGHUP) {
        sd_notify(0, "RELOADING=1");
        server.reopenLog();
        server.reload(readSettings);
        sd_notify(0, "READY=1");
    }
    sd_notify(0, "STOPPING=1");
    if (sig == SIGTERM) // a service manager's stop: balancers see /health fail first
        server.drain();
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
        const QStringList arguments = argumentsOf(argc, argv);
        const QString settingsFile = ServerCli::defaultSettingsFile(); // the one a SIGHUP reads too
        const ServerCommand cmd = ServerCli::parse(arguments, settingsFile);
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
            refuseRoot(cmd.allowRoot);
            return serve(cmd.serve, [&] { return ServerCli::parse(arguments, settingsFile).serve; });
        case ServerCommand::Kind::Backup: {
            QTextStream out(stdout);
            BackupCommand::backup(cmd.backup, out);
            return 0;
        }
        case ServerCommand::Kind::Restore: {
            QTextStream out(stdout);
            BackupCommand::restore(cmd.backup, out);
            return 0;
        }
        case ServerCommand::Kind::Version:
            QTextStream(stdout) << "qrv-server " << QRV_VERSION << Qt::endl;
            return 0;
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
