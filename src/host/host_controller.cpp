/*
 * Brings the host up step by step and takes it down again. start() ends early with an exit code
 * when a step says so; otherwise it leaves the requested screens queued for the event loop.
 * Opening the database, loading modules and opening screens each run under guard, so the error
 * display has to be installed before them. shutdown() releases what start() built, in an order
 * that keeps each object alive while others still use it.
 */
#include "host_controller.h"

#include "host_session.h"
#include "main_window.h"
#include "system_shutdown.h"

#include "core/errors.h"
#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/session.h"
#include "framework/services/application.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/services/settings.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <cstdio>

namespace qrv::host {

namespace {

void printLine(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    // Flushed at once, so the text is out even if the process ends right after.
    std::fflush(to);
}

// The password of the start-up login; taken out of the environment so that no child process of
// the host inherits it.
QString takePasswordFromEnvironment()
{
    const QString password = qEnvironmentVariable("QRV_PASSWORD");
    qunsetenv("QRV_PASSWORD");
    return password;
}

} // namespace

HostController::HostController() = default;

HostController::~HostController()
{
    shutdown();
}

void HostController::installErrorDisplay()
{
    fw::setErrorDisplay([](const QString& text) {
        // Whatever was waiting under the hourglass has ended with this error.
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        // No application name in the title: the platform adds the display name itself.
        fw::showMessage(fw::MsgKind::Error, text, fw::MsgButtons::Ok, QStringLiteral("Erro"));
        // Pops only the arrow pushed above; an override cursor set earlier is still on Qt's stack.
        QApplication::restoreOverrideCursor();
    });
}

// An empty result means carry on. Help and version give 0, a core::Error gives 2 and goes to
// stderr, because start() installs the error display only after this call.
std::optional<int> HostController::readOptions(const QStringList& arguments, HostOptions& options)
{
    try {
        auto settings = fw::openSettings();
        switch (options.parse(arguments, *settings)) {
        case HostOptions::Outcome::Help:
            printLine(stdout, options.helpText());
            return 0;
        case HostOptions::Outcome::Version:
            printLine(stdout, QStringLiteral("qrv-host %1").arg(QCoreApplication::applicationVersion()));
            return 0;
        case HostOptions::Outcome::Run:
            return std::nullopt;
        }
    } catch (const core::Error& e) {
        printLine(stderr, QStringLiteral("qrv-host: ") + e.text());
        return 2;
    }
    return std::nullopt;
}

std::optional<int> HostController::start(const QStringList& arguments)
{
    if (const auto stop = readOptions(arguments, m_options))
        return stop;

    installErrorDisplay();
    fw::Session& session = fw::Session::instance();
    session.setServer(m_options.serverHost, m_options.serverPort);
    session.setDatabaseUrl(m_options.databaseUrl);
    const QString password = takePasswordFromEnvironment();

    m_window = std::make_unique<MainWindow>();
    fw::Application::instance().setMdiArea(m_window->mdiArea());
    fw::Application::instance().setMainForm(m_window.get());
    // Capturing this is sound because the controller owns the window and shutdown() deletes it
    // before the controller is gone.
    m_window->setScreenOpener([this](const QString& code) { openScreen(code); });
    m_window->updateStatus();
    m_window->show();
    m_systemShutdown = std::make_unique<SystemShutdown>();

    bool databaseOpen = false;
    // The flag is set after open(), so it stays false when open() throws, and start() then gives
    // exit code 1.
    fw::guard([&] {
        fw::DtmDBGeral::open(m_options.databaseUrl);
        databaseOpen = true;
    });
    if (!databaseOpen)
        return 1;

    m_session = std::make_unique<HostSession>(m_options.serverHost, m_options.serverPort);
    m_session->setDialogParent(m_window.get());
    // Connected before loginAtStart, whose apply() emits the signal, so the first login already
    // refreshes the status.
    connect(m_session.get(), &HostSession::sessionChanged, m_window.get(), &MainWindow::updateStatus);
    {
        auto settings = HostSession::openLoginState();
        // A value from the options wins over the one remembered from the last login. With no
        // company in the options and a lastCompany of 01, the login is tried with 01.
        const QString op = !m_options.operatorCode.isEmpty()
                               ? m_options.operatorCode
                               : settings->value(QStringLiteral("login/lastOperator")).toString();
        const QString company = !m_options.company.isEmpty()
                                    ? m_options.company
                                    : settings->value(QStringLiteral("login/lastCompany")).toString();
        // Lets go of the state file before loginAtStart, which opens it again for the device token
        // and the remembered names.
        settings.reset();
        // Giving up the login is an ordinary end, hence 0 and not an error code.
        if (!m_session->loginAtStart(op, password, company))
            return 0;
    }
    m_session->installReloginHandler();

    loadModules();
    m_window->setModules(m_modules);
    // A zero timer fires from the event loop, so the screens open after start() has returned. With
    // this as context, calls still pending are dropped when the controller is destroyed.
    for (const QString& code : m_options.open)
        QTimer::singleShot(0, this, [this, code] { openScreen(code); });
    return std::nullopt;
}

void HostController::loadModules()
{
    const QStringList paths =
        m_options.modules.isEmpty() ? QStringList{ModuleLoader::defaultModulePath()} : m_options.modules;
    // Each path has its own guard, so one module that fails to load does not stop the next ones.
    for (const QString& path : paths)
        fw::guard([&] { m_modules.load(path); });
}

void HostController::openScreen(const QString& code)
{
    fw::guard([&] {
        try {
            m_modules.openScreen(code);
        } catch (...) {
            // A screen that failed to open leaves no hourglass behind.
            fw::Application::instance().setCursor(fw::CursorKind::Default);
            // Passed on so that guard still reports it, by then with the cursor already reset.
            throw;
        }
    });
}

void HostController::shutdown()
{
    if (m_shutDown)
        return;
    // Set before the teardown, so a nested call returns at once, as does the destructor's call
    // after an explicit shutdown.
    m_shutDown = true;
    m_systemShutdown.reset();
    fw::Application::instance().destroyAll();
    m_modules.unloadAll();
    // The session uses the window as the parent of its dialogs, so it goes before the window.
    m_session.reset();
    // Cleared while the window still exists, so Application is not left with pointers into a
    // deleted one.
    fw::Application::instance().setMdiArea(nullptr);
    fw::Application::instance().setMainForm(nullptr);
    m_window.reset();
    fw::DtmDBGeral::close();
    // Removed last, so the display stays in place during the steps above.
    fw::setErrorDisplay({});
}

} // namespace qrv::host
