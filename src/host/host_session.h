#pragma once
#include "rpc/rpc_client.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSettings;

namespace qrv::host {

class LoginDialog;

// The host's side of the login: logs in at start (silently when operator, password and company are
// all known and accepted, through the login dialog otherwise), puts the result into the
// framework's session, and logs in again when the server says the token has expired (installed as
// the session's re-login handler, so the refused call is retried once).
class HostSession : public QObject {
    Q_OBJECT
public:
    HostSession(const QString& serverHost, int serverPort, QObject* parent = nullptr);
    ~HostSession() override;

    // How a login dialog is run; by default exec(). Tests answer the dialog from here.
    using DialogRunner = std::function<int(LoginDialog& dialog)>;
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

    // The login at start. password may be empty (then the dialog asks for it). Returns false when
    // the user gave up. The password is not kept.
    bool loginAtStart(const QString& operatorCode, const QString& password, const QString& company);

    // Asks for the password again for the operator and company in use; true when a new token is
    // in the session.
    bool relogin();
    // Makes relogin() the framework session's re-login handler (and removes it on destruction).
    void installReloginHandler();

    // The last operator and company that logged in, to pre-fill the next login: kept in
    // host-state.ini beside the settings file, which the host never rewrites.
    static std::unique_ptr<QSettings> openLoginState();

    // The login as the server answers it, for the dialog: a new connection each time. It presents
    // the device token this server gave an earlier login of the operator here, and keeps the one
    // the answer brings (host-state.ini, owner-only).
    rpc::LoginInfo login(const QString& operatorCode, const QString& password) const;
    QString deviceToken(const QString& operatorCode) const;

signals:
    // The operator, company or token in the session changed.
    void sessionChanged();

private:
    void keepDeviceToken(const QString& operatorCode, const QString& device) const;
    void apply(const rpc::LoginInfo& info, const QString& company);
    int runDialog(LoginDialog& dialog);

    QString m_host;
    int m_port;
    DialogRunner m_runDialog;
    QWidget* m_dialogParent = nullptr;
    bool m_handlerInstalled = false;
};

} // namespace qrv::host
