/*
 * Logs the operator in, at start and again when the session asks for it, and publishes the result.
 * Each way goes through login(), which talks to the server, and then apply(), which fills
 * fw::Session and emits sessionChanged. The dialogs receive login() as a callback, so their
 * attempts take the same path as the one made without a window. Device tokens and the remembered
 * operator and company share the file that openLoginState() opens.
 */
#include "host_session.h"

#include "company_names.h"
#include "login_dialog.h"

#include "core/errors.h"
#include "framework/connection/session.h"
#include "framework/dialogs/busy_indicator.h"
#include "framework/services/settings.h"
#include "rpc/rpc_error.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace qrv::host {
namespace {

// Per operator and server: a token one server gave means nothing to another.
QString deviceKey(const QString& host, int port, const QString& operatorCode)
{
    return QStringLiteral("device/%1_%2/%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(host)))
        .arg(port)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(operatorCode)));
}

} // namespace

HostSession::HostSession(const QString& serverHost, int serverPort, QObject* parent)
    : QObject(parent), m_host(serverHost), m_port(serverPort)
{
}

HostSession::~HostSession()
{
    // The handler captures this, so it must not outlive the object. Without the flag, a handler
    // set by someone else would be cleared too.
    if (m_handlerInstalled)
        fw::Session::instance().setReloginHandler({});
}

std::unique_ptr<QSettings> HostSession::openLoginState()
{
    // The state file lies beside the settings file, so it follows wherever settingsFile() points.
    const QString dir = QFileInfo(fw::settingsFile()).absolutePath();
    return std::make_unique<QSettings>(QDir(dir).filePath(QStringLiteral("host-state.ini")),
                                       QSettings::IniFormat);
}

// Leaves fw::Session alone; only apply() changes it. A login that succeeds but is not accepted
// afterwards therefore leaves the running session as it was. Errors pass to the caller as
// exceptions.
rpc::LoginInfo HostSession::login(const QString& operatorCode, const QString& password) const
{
    rpc::RpcClient client(m_host, m_port);
    const rpc::LoginInfo info = client.login(operatorCode, password, deviceToken(operatorCode));
    // An empty device means there is nothing new to keep, and a token stored earlier stays.
    if (!info.device.isEmpty())
        keepDeviceToken(info.operatorCode, info.device);
    return info;
}

QString HostSession::deviceToken(const QString& operatorCode) const
{
    return openLoginState()->value(deviceKey(m_host, m_port, operatorCode)).toString();
}

void HostSession::keepDeviceToken(const QString& operatorCode, const QString& device) const
{
    auto state = openLoginState();
    state->setValue(deviceKey(m_host, m_port, operatorCode), device);
    // Writes the file now, so that it exists when its permissions are set below.
    state->sync();
    // It lifts a brake for this client: readable by its user only.
    QFile::setPermissions(state->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

int HostSession::runDialog(LoginDialog& dialog)
{
    // A call may be waiting under the hourglass and the busy indicator, which stays on top: the
    // dialog needs the ordinary cursor and nothing in front of it.
    fw::BusyIndicator& busy = fw::BusyIndicator::instance();
    const bool busyShown = busy.isVisible();
    if (busyShown)
        busy.hide();
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    // A function in m_runDialog takes the place of exec(); its result is used in the same way.
    const int result = m_runDialog ? m_runDialog(dialog) : dialog.exec();
    QApplication::restoreOverrideCursor();
    // The waiting call may have ended while the dialog was open, so the indicator comes back only
    // if its depth is still above 0.
    if (busyShown && busy.depth() > 0)
        busy.show();
    return result;
}

// Tries without a window first, but only when operator, password and company are all known. A
// failed try becomes the message of the dialog, and false means the user gave up.
bool HostSession::loginAtStart(const QString& operatorCode, const QString& password, const QString& company)
{
    QString problem;
    if (!operatorCode.isEmpty() && !password.isEmpty() && !company.isEmpty()) {
        try {
            const rpc::LoginInfo info = login(operatorCode, password);
            // With access to companies 01 and 02 and a wanted 03, the server accepted the login,
            // yet nothing is applied and the dialog opens with the reason.
            if (info.companies.contains(company)) {
                apply(info, company);
                return true;
            }
            problem = QStringLiteral("O operador %1 não tem acesso à empresa %2. Escolha outra.")
                          .arg(operatorCode, company);
        } catch (const rpc::RpcError& e) {
            problem = e.isUnauthorized() ? QStringLiteral("Operador ou senha incorretos. Tente novamente.")
                                         : e.text();
        } catch (const core::Error& e) {
            problem = e.text();
        }
    }
    LoginDialog dialog([this](const QString& op, const QString& pw) { return login(op, pw); },
                       m_dialogParent);
    dialog.setCompanyNameFunction(companyName);
    dialog.setOperator(operatorCode);
    // Pre-filled only if nothing has failed, for instance when just the company was missing; after
    // a problem the user types it again.
    dialog.setPassword(problem.isEmpty() ? password : QString());
    dialog.setPreferredCompany(company);
    dialog.setMessage(problem);
    if (runDialog(dialog) != QDialog::Accepted)
        return false;
    apply(dialog.loginInfo(), dialog.company());
    return true;
}

// There is no try without a window here, as no password is at hand. Operator and company come from
// the running session, which stays unchanged when the dialog is dismissed.
bool HostSession::relogin()
{
    fw::Session& session = fw::Session::instance();
    LoginDialog dialog([this](const QString& op, const QString& pw) { return login(op, pw); },
                       m_dialogParent);
    dialog.setMode(LoginDialog::Mode::Relogin);
    dialog.setOperator(session.operatorCode());
    dialog.setPreferredCompany(session.company());
    if (runDialog(dialog) != QDialog::Accepted)
        return false;
    apply(dialog.loginInfo(), dialog.company());
    return true;
}

void HostSession::installReloginHandler()
{
    fw::Session::instance().setReloginHandler([this] { return relogin(); });
    m_handlerInstalled = true;
}

void HostSession::apply(const rpc::LoginInfo& info, const QString& company)
{
    fw::Session& session = fw::Session::instance();
    session.setServer(m_host, m_port);
    session.setToken(info.token);
    session.setOperator(info.operatorCode, info.operatorName);
    session.setCompanies(info.companies);
    session.setCompany(company);
    // Remembered to pre-fill the next login.
    auto settings = openLoginState();
    // Only these two codes are written here, not the session token.
    settings->setValue(QStringLiteral("login/lastOperator"), info.operatorCode);
    settings->setValue(QStringLiteral("login/lastCompany"), company);
    // Emitted last, so that listeners such as the main window's updateStatus find the session
    // completely filled.
    emit sessionChanged();
}

} // namespace qrv::host
