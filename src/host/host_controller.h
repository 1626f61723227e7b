#pragma once
#include "host_options.h"
#include "module_loader.h"

#include <QObject>
#include <memory>
#include <optional>

namespace qrv::host {

class HostSession;
class MainWindow;
class SystemShutdown;

// Runs the host: reads the options, installs the error display, opens the shared database, shows
// the main window, logs in, loads the modules and opens the screens asked for; at the end takes
// the screens down and unloads the modules, in that order.
class HostController : public QObject {
    Q_OBJECT
public:
    HostController();
    ~HostController() override; // shutdown()

    // Start-up; returns an exit code when the host must stop instead of entering the event loop
    // (help shown, bad options, no database, login given up).
    std::optional<int> start(const QStringList& arguments);
    // Screens down first (their code lives in the modules), then Finalize and unload.
    void shutdown();

    // Opens a screen of a loaded module through its IniProc; failures reach the error display.
    void openScreen(const QString& code);

    const HostOptions& options() const { return m_options; }
    MainWindow* mainWindow() const { return m_window.get(); }
    HostSession* session() const { return m_session.get(); }
    ModuleLoader& modules() { return m_modules; }

    // Reads the options: --help, --version and a bad option print and give an exit code; nothing
    // here needs a window system, so they also answer where there is no display.
    static std::optional<int> readOptions(const QStringList& arguments, HostOptions& options);

    // The standard error display of the host: a critical message over the active window.
    static void installErrorDisplay();

private:
    void loadModules();

    HostOptions m_options;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<HostSession> m_session;
    std::unique_ptr<SystemShutdown> m_systemShutdown;
    ModuleLoader m_modules;
    bool m_shutDown = false;
};

} // namespace qrv::host
