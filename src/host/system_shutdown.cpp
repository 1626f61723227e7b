/*
 * Handles the system's requests to end the host, by signal or by the desktop session. A signal
 * travels as one byte through a socket pair into the event loop, where onSignal() logs pending
 * work and quits; a session end asks the user if interaction is allowed and otherwise only logs.
 * The socket pair is global, so two instances must not exist at once.
 */
#include "system_shutdown.h"

#include "framework/services/application.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace qrv::host {

namespace {

// Self-pipe: the handler only writes the signal number; the event loop does the rest.
int g_pipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGHUP};

extern "C" void onSystemSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    // write() is among the calls POSIX permits inside a signal handler; Qt calls, logging and
    // allocation have to wait for onSignal().
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

SystemShutdown::SystemShutdown(QObject* parent, Quit quit)
    // exit, not quit: quit closes every window first, and closing asks the user, who may not be
    // there any more.
    : QObject(parent), m_quit(quit ? std::move(quit) : Quit([] { QCoreApplication::exit(0); }))
{
    // The handlers are installed last, once the socket pair and its reader exist. If the pair
    // cannot be created, the signals keep their previous handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) == 0) {
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SystemShutdown::onSignal);
        for (int s : kSignals)
            setHandler(s, onSystemSignal);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &SystemShutdown::onCommitData,
                Qt::DirectConnection);
}

SystemShutdown::~SystemShutdown()
{
    if (!m_notifier)
        return;
    // The default action returns before the sockets close, so that a late signal does not write to
    // a closed descriptor.
    for (int s : kSignals)
        setHandler(s, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

QStringList SystemShutdown::logPendingWork(const QString& reason)
{
    const QStringList work = fw::Application::instance().pendingWork();
    for (const QString& line : work)
        qWarning("qrv-host: %s; não enviado: %s", qUtf8Printable(reason), qUtf8Printable(line));
    return work;
}

void SystemShutdown::onSignal()
{
    char byte = 0;
    // Takes one byte per activation; if more are waiting, the notifier fires again.
    if (::read(g_pipe[0], &byte, 1) != 1)
        return;
    const QString name = byte == SIGHUP ? QStringLiteral("SIGHUP") : QStringLiteral("SIGTERM");
    logPendingWork(QStringLiteral("encerrado pelo sistema (%1)").arg(name));
    m_quit();
}

void SystemShutdown::onCommitData(QSessionManager& manager)
{
    if (manager.allowsInteraction()) {
        const bool mayClose = fw::Application::instance().closeQueryAll();
        // Ends the interaction phase that allowsInteraction() granted, once the questions are
        // answered.
        manager.release();
        if (!mayClose)
            manager.cancel();
        return;
    }
    logPendingWork(QStringLiteral("fim da sessão"));
}

} // namespace qrv::host
