/*
 * Runs a two-step login in one modal window. The OK button goes to confirm(), which picks the step
 * in hand: the first passes operator and password to the injected login function, and its answer
 * either ends the dialog at once or opens the company list, whose choice ends it. A failure leaves
 * the dialog open with a message, so accept() is reached only after m_info and m_company are set.
 * Mode, operator and preferred company belong before the login, because they decide which path the
 * answer takes.
 */
#include "login_dialog.h"

#include "core/errors.h"
#include "framework/services/application.h"
#include "rpc/rpc_error.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qrv::host {

LoginDialog::LoginDialog(LoginFunction login, QWidget* parent) : QDialog(parent), m_login(std::move(login))
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Entrar"));
    setModal(true);

    lblPrompt = new QLabel(QStringLiteral("Informe o operador e a senha."), this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    edtOperador = new QLineEdit(this);
    edtOperador->setObjectName(QStringLiteral("edtOperador"));
    edtOperador->setMaxLength(12);
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    cbxEmpresa = new QComboBox(this);
    cbxEmpresa->setObjectName(QStringLiteral("cbxEmpresa"));
    cbxEmpresa->setMinimumContentsLength(30);
    // Kept as a member, unlike the labels the form makes from plain text, so that it can be hidden
    // and shown together with the combo box.
    lblEmpresa = new QLabel(QStringLiteral("&Empresa:"), this);
    lblEmpresa->setBuddy(cbxEmpresa);
    lblMensagem = new QLabel(this);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setWordWrap(true);
    lblMensagem->setStyleSheet(QStringLiteral("color: #b00020;"));
    lblMensagem->hide();

    btbLogin = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btbLogin->setObjectName(QStringLiteral("btbLogin"));
    btbLogin->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Entrar"));
    btbLogin->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    // Connected to confirm() and not to accept(): OK must not close the dialog before a login or a
    // company choice has succeeded.
    connect(btbLogin, &QDialogButtonBox::accepted, this, &LoginDialog::confirm);
    connect(btbLogin, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Operador:"), edtOperador);
    form->addRow(QStringLiteral("&Senha:"), edtSenha);
    form->addRow(lblEmpresa, cbxEmpresa);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt);
    layout->addLayout(form);
    layout->addWidget(lblMensagem);
    layout->addWidget(btbLogin);

    // The companies are known only from the server's answer, so this row stays hidden until
    // showCompanyStep().
    lblEmpresa->hide();
    cbxEmpresa->hide();
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::setMode(Mode mode)
{
    m_mode = mode;
    const bool relogin = mode == Mode::Relogin;
    // The operator cannot be changed in re-login, but tryLogin() still reads it from this field,
    // so setOperator() has to fill it.
    edtOperador->setReadOnly(relogin);
    lblPrompt->setText(relogin ? QStringLiteral("A sessão expirou. Informe a senha novamente para continuar.")
                               : QStringLiteral("Informe o operador e a senha."));
    setWindowTitle(relogin ? QStringLiteral("Sessão expirada") : QStringLiteral("Entrar"));
    if (relogin)
        edtSenha->setFocus();
}

void LoginDialog::setOperator(const QString& code)
{
    edtOperador->setText(code);
    if (!code.isEmpty())
        edtSenha->setFocus();
}

void LoginDialog::setPassword(const QString& password)
{
    edtSenha->setText(password);
}

void LoginDialog::setMessage(const QString& text)
{
    // An empty text hides the label as well, so that it takes no room in the layout.
    lblMensagem->setText(text);
    lblMensagem->setVisible(!text.isEmpty());
}

void LoginDialog::showProblem(const QString& text)
{
    setMessage(text);
}

void LoginDialog::confirm()
{
    if (m_companyStep)
        chooseCompany();
    else
        tryLogin();
}

void LoginDialog::tryLogin()
{
    // Only the operator is trimmed. Spaces in the password count and are passed on as typed.
    const QString op = edtOperador->text().trimmed();
    if (op.isEmpty()) {
        showProblem(QStringLiteral("Informe o operador."));
        edtOperador->setFocus();
        return;
    }
    if (edtSenha->text().isEmpty()) {
        showProblem(QStringLiteral("Informe a senha."));
        edtSenha->setFocus();
        return;
    }
    rpc::LoginInfo info;
    try {
        // This object dies when the try block is left, by exception too, so the cursor scope has
        // ended before a handler shows its message.
        fw::CursorScope wait(fw::CursorKind::HourGlass);
        info = m_login(op, edtSenha->text());
    } catch (const rpc::RpcError& e) {
        edtSenha->clear();
        edtSenha->setFocus();
        showProblem(e.isUnauthorized() ? QStringLiteral("Operador ou senha incorretos. Tente novamente.")
                                       : e.text());
        return;
    } catch (const core::Error& e) {
        // Unlike the RpcError case, the typed password stays in the field, so the user can press
        // OK again without retyping it.
        showProblem(e.text());
        return;
    } catch (const std::exception& e) {
        showProblem(QString::fromUtf8(e.what()));
        return;
    }
    // The password has done its work: it is not kept.
    edtSenha->clear();
    m_info = info;
    // When the answer names no operator, the typed code stands in, so loginInfo() has one after
    // acceptance.
    if (m_info.operatorCode.isEmpty())
        m_info.operatorCode = op;
    if (m_mode == Mode::Relogin) {
        // Re-login offers no choice of company: work goes on in the one in use, and an answer that
        // no longer lists it keeps the dialog open.
        if (!m_info.companies.contains(m_preferredCompany)) {
            showProblem(
                QStringLiteral("O operador não tem mais acesso à empresa %1.").arg(m_preferredCompany));
            return;
        }
        m_company = m_preferredCompany;
        accept();
        return;
    }
    if (m_info.companies.isEmpty()) {
        showProblem(QStringLiteral("O operador %1 não tem acesso a nenhuma empresa.").arg(op));
        return;
    }
    if (m_info.companies.size() == 1) {
        m_company = m_info.companies.first();
        accept();
        return;
    }
    showCompanyStep();
}

void LoginDialog::showCompanyStep()
{
    m_companyStep = true;
    cbxEmpresa->clear();
    for (const QString& code : m_info.companies) {
        const QString name = m_companyName ? m_companyName(code) : QString();
        // The bare code travels as item data, which chooseCompany() reads back, so the visible
        // text is free to carry the name.
        cbxEmpresa->addItem(name.isEmpty() ? code : code + QStringLiteral(" - ") + name, code);
    }
    // findData() gives -1 for a company not in the list. With 01, 02 and 03, a preferred 03
    // selects index 2, while a preferred 09 falls back to index 0.
    const int preferred = cbxEmpresa->findData(m_preferredCompany);
    cbxEmpresa->setCurrentIndex(preferred >= 0 ? preferred : 0);
    // m_info now belongs to this operator, so the fields are locked. Nothing sets m_companyStep
    // back, and from here confirm() goes to chooseCompany().
    edtOperador->setEnabled(false);
    edtSenha->setEnabled(false);
    lblEmpresa->show();
    cbxEmpresa->show();
    lblPrompt->setText(QStringLiteral("Escolha a empresa."));
    setMessage({});
    btbLogin->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    cbxEmpresa->setFocus();
}

void LoginDialog::chooseCompany()
{
    // Without a current item the data is an invalid QVariant, which converts to an empty string
    // and is refused below.
    m_company = cbxEmpresa->currentData().toString();
    if (m_company.isEmpty()) {
        showProblem(QStringLiteral("Escolha a empresa."));
        return;
    }
    accept();
}

} // namespace qrv::host
