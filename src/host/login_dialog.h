#pragma once
#include "rpc/rpc_client.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace qrv::host {

// The login dialog frmLogin: operator and password first; once the server has accepted them, the
// company among the operator's companies (skipped when there is only one). A refused login says
// why and lets the user try again. In re-login mode (expired token) only the password is asked and
// the company stays the one in use.
//
// Object names for tests: edtOperador, edtSenha, cbxEmpresa, lblMensagem, btbLogin.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the server; throws (rpc::RpcError, core::Error) when the login is refused or fails.
    using LoginFunction = std::function<rpc::LoginInfo(const QString& operatorCode, const QString& password)>;
    // The name of a company for the list ("" when unknown).
    using CompanyNameFunction = std::function<QString(const QString& code)>;

    enum class Mode { Login, Relogin };

    explicit LoginDialog(LoginFunction login, QWidget* parent = nullptr);
    ~LoginDialog() override;

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setCompanyNameFunction(CompanyNameFunction f) { m_companyName = std::move(f); }
    void setOperator(const QString& code);
    void setPassword(const QString& password);
    void setPreferredCompany(const QString& code) { m_preferredCompany = code; }
    // A message shown when the dialog opens (why a silent login failed).
    void setMessage(const QString& text);

    // After acceptance: what the server answered and the chosen company.
    const rpc::LoginInfo& loginInfo() const { return m_info; }
    QString company() const { return m_company; }
    bool onCompanyStep() const { return m_companyStep; }

    // The OK button: logs in on the first step, takes the company on the second.
    void confirm();

private:
    void tryLogin();
    void showCompanyStep();
    void chooseCompany();
    void showProblem(const QString& text);

    LoginFunction m_login;
    CompanyNameFunction m_companyName;
    Mode m_mode = Mode::Login;
    bool m_companyStep = false;
    QString m_preferredCompany;
    rpc::LoginInfo m_info;
    QString m_company;

    QLabel* lblPrompt = nullptr;
    QLineEdit* edtOperador = nullptr;
    QLineEdit* edtSenha = nullptr;
    QLabel* lblEmpresa = nullptr;
    QComboBox* cbxEmpresa = nullptr;
    QLabel* lblMensagem = nullptr;
    QDialogButtonBox* btbLogin = nullptr;
};

} // namespace qrv::host
