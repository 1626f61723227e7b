#pragma once
#include <QObject>
#include <QStringList>
#include <functional>

class QSessionManager;
class QSocketNotifier;

namespace qrv::host {

// The host closed by the system rather than by the user: SIGTERM or SIGHUP, and the end of the
// desktop session. A signal cannot wait for an answer, so it logs (standard error) every piece
// of work the screens report as not sent, then quits. The session's end asks the screens as the
// user's own close does when the session manager lets the host interact, and logs otherwise.
// One instance at a time: it owns the process's handlers of those signals while it lives.
class SystemShutdown : public QObject {
    Q_OBJECT
public:
    using Quit = std::function<void()>;
    explicit SystemShutdown(QObject* parent = nullptr, Quit quit = {});
    ~SystemShutdown() override;
    SystemShutdown(const SystemShutdown&) = delete;
    SystemShutdown& operator=(const SystemShutdown&) = delete;

    // Logs what the screens have not sent, each line after the reason; returns the lines.
    static QStringList logPendingWork(const QString& reason);

private:
    void onSignal();
    void onCommitData(QSessionManager& manager);

    Quit m_quit;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace qrv::host
