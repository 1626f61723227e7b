// Login against a real server: the dialog (wrong password, retry, company choice), the start-up
// login of the host, and the re-login when the server says the token has expired, with the
// refused call retried once.
#include "host/host_session.h"
#include "host/login_dialog.h"

#include "core/errors.h"
#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/net_connection.h"
#include "framework/connection/session.h"
#include "framework/dialogs/busy_indicator.h"
#include "framework/dialogs/busy_scope.h"
#include "framework/services/settings.h"
#include "gui_test.h"
#include "rpc/rpc_error.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using qrv::fw::Session;
using qrv::host::HostSession;
using qrv::host::LoginDialog;
using qrv::test::TestServer;

namespace {

// Looks a field up by its object name. The callers use the result without a null check, so the
// name passed must match a QLineEdit inside the dialog.
QLineEdit* edit(LoginDialog& d, const char* name)
{
    return d.findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Reads what the user would be told: the label's text, or an empty string when the label is hidden
// or not found. It asks isHidden because that reflects the label's own state, while isVisible
// would also need the dialog itself to be on screen, and these tests never show it.
QString message(LoginDialog& d)
{
    auto* l = d.findChild<QLabel*>(QStringLiteral("lblMensagem"));
    return l && !l->isHidden() ? l->text() : QString();
}

} // namespace

// Runs the tests against one server and one HostSession, both set up in initTestCase, so changes
// to the database last from test to test. Some tests drive a LoginDialog directly through
// dialog(); the others go through loginAtStart or a refused net call and replace the dialog with a
// scripted runner that fills in the fields and confirms or rejects. The results are read from the
// Session singleton, which init() clears before each test. Tests that need another operator add
// one with a code of its own, UNICO or MARIA.
class TestLogin : public qrv::test::GuiTest {
    Q_OBJECT
    TestServer* m_server = nullptr;
    // Built only after the server is running, since it takes the server's host and port. It
    // outlives the single tests, so a test that may reach a dialog through it sets its own runner
    // first.
    std::unique_ptr<HostSession> m_session;
    QTemporaryDir m_dir;

    // Every login token of the database expires. The server trusts a checked token for a few
    // seconds; a restart makes it read the token table again at once.
    void expireEveryToken()
    {
        // A failed check in this helper returns from the helper only: the failure is recorded, but
        // the calling test carries on.
        QVERIFY2(m_server->stop(), qPrintable(m_server->errorString()));
        // There is no WHERE clause, so the tokens of all operators expire, the one the Session
        // holds among them.
        QVERIFY2(m_server->exec(QStringLiteral("UPDATE SESSAO SET NREXPIRA = 0")),
                 qPrintable(m_server->errorString()));
        // HostSession and the open connections keep the port they were given earlier, so the
        // server has to come back on the same one for the calls after this to reach it.
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }

    // Adds an operator through the server's own init (password from the environment).
    bool addOperator(const QString& code, const QString& password, const QStringList& companies)
    {
        return m_server->addOperator(code, QStringLiteral("Outro"), password, companies);
    }

    // Builds a dialog whose credentials are checked by m_session against the real server. It is
    // not shown: the tests fill in its fields and call confirm() as the button would.
    std::unique_ptr<LoginDialog> dialog()
    {
        auto d = std::make_unique<LoginDialog>(
            [this](const QString& op, const QString& pw) { return m_session->login(op, pw); });
        // Only company 01 gets a name. The empty name for any other code covers the list entry
        // without one: 01 appears as "01 - Matriz" and 02 as plain "02".
        d->setCompanyNameFunction([](const QString& code) {
            return code == QLatin1String("01") ? QStringLiteral("Matriz") : QString();
        });
        return d;
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(startServer(&why), qPrintable(why));
        m_server = &server();
        m_session = std::make_unique<HostSession>(m_server->host(), m_server->port());
    }
    // Qt Test runs this before every test function and every data row, so a token or company left
    // by one test cannot satisfy the checks of the next.
    void init() { Session::instance().clear(); }
    void cleanupTestCase()
    {
        // The host session goes first, while the server it talks to still exists; the singleton is
        // then emptied because it would otherwise outlive this class's tests.
        m_session.reset();
        Session::instance().clear();
    }

    // Each row has one thing wrong. A wrong password and an unknown operator expect the same text,
    // so the message does not reveal which operators exist; the two empty fields each have a
    // message of their own.
    void refusedLoginSaysWhyAndLetsTheUserRetry_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password") << "TESTE"
                                        << "errada"
                                        << "Operador ou senha incorretos. Tente novamente.";
        QTest::newRow("unknown operator") << "NINGUEM"
                                          << "x"
                                          << "Operador ou senha incorretos. Tente novamente.";
        QTest::newRow("no operator") << ""
                                     << "x"
                                     << "Informe o operador.";
        QTest::newRow("no password") << "TESTE"
                                     << ""
                                     << "Informe a senha.";
    }
    // One dialog is used for both tries: the first confirm() must leave it on the password step
    // with the message showing, and the second, on the same object, must move on.
    void refusedLoginSaysWhyAndLetsTheUserRetry()
    {
        QFETCH(QString, op);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        auto d = dialog();
        d->setOperator(op);
        d->setPassword(password);
        d->confirm();
        QCOMPARE(message(*d), expected);
        // Rejected is also the initial value of result(), so this shows only that confirm() did
        // not accept. The two checks after it show that the dialog still waits for a password.
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QVERIFY(!d->onCompanyStep());
        QVERIFY(edit(*d, "edtSenha")->isEnabled());
        // The next try, with the right credentials, goes on to the company.
        edit(*d, "edtOperador")->setText(m_server->operatorCode());
        edit(*d, "edtSenha")->setText(m_server->password());
        d->confirm();
        // The fixture operator has two companies, so good credentials lead to the choice of
        // company and do not yet accept the dialog.
        QVERIFY(d->onCompanyStep());
        QVERIFY(edit(*d, "edtSenha")->text().isEmpty()); // not kept once used
    }

    // The company is chosen among the operator's companies only, the preferred one pre-selected.
    void companyIsChosenAmongTheOperatorsCompanies()
    {
        auto d = dialog();
        d->setOperator(m_server->operatorCode());
        d->setPassword(m_server->password());
        // 02 is the second entry, so finding it selected later cannot be the combo box's default
        // of index 0.
        d->setPreferredCompany(QStringLiteral("02"));
        d->confirm();
        QVERIFY(d->onCompanyStep());
        auto* cbx = d->findChild<QComboBox*>(QStringLiteral("cbxEmpresa"));
        // isVisibleTo asks whether the box would be visible if the dialog were shown; isVisible
        // would be false here whatever the step.
        QVERIFY(cbx && cbx->isVisibleTo(d.get()));
        QCOMPARE(cbx->count(), 2);
        QCOMPARE(cbx->itemText(0), QStringLiteral("01 - Matriz"));
        QCOMPARE(cbx->itemText(1), QStringLiteral("02"));
        QCOMPARE(cbx->currentData().toString(), QStringLiteral("02"));
        // Picks the entry that was not pre-selected, so the 01 checked below must come from the
        // box and not from the preferred company.
        cbx->setCurrentIndex(0);
        d->confirm();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(d->company(), QStringLiteral("01"));
        QCOMPARE(d->loginInfo().companies, m_server->companies());
        QVERIFY(!d->loginInfo().token.isEmpty());
    }

    // With a single company, one confirm() does both steps: it logs in, takes 02 as the company
    // and accepts. The operator is created here because the fixture's own has two.
    void singleCompanyNeedsNoChoice()
    {
        QVERIFY(
            addOperator(QStringLiteral("UNICO"), QStringLiteral("senha-do-unico"), {QStringLiteral("02")}));
        auto d = dialog();
        d->setOperator(QStringLiteral("UNICO"));
        d->setPassword(QStringLiteral("senha-do-unico"));
        d->confirm();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(d->company(), QStringLiteral("02"));
    }

    // Operator, password and an allowed company at start: no dialog at all.
    void startUpLoginIsSilentWhenEverythingIsKnown()
    {
        int dialogs = 0;
        // The runner counts and refuses, so a dialog opened against expectation ends at once
        // instead of waiting for a user, and the count below reports it.
        m_session->setDialogRunner([&](LoginDialog&) { return ++dialogs, int(QDialog::Rejected); });
        QVERIFY(
            m_session->loginAtStart(m_server->operatorCode(), m_server->password(), QStringLiteral("02")));
        QCOMPARE(dialogs, 0);
        const Session& s = Session::instance();
        QCOMPARE(s.operatorCode(), m_server->operatorCode());
        QCOMPARE(s.operatorName(), m_server->operatorName());
        QCOMPARE(s.company(), QStringLiteral("02"));
        QCOMPARE(s.companies(), m_server->companies());
        QCOMPARE(s.serverPort(), m_server->port());
        QVERIFY(!s.token().isEmpty());
        // Remembered for the next login; the password is not.
        // The settings file the user writes is left alone.
        QVERIFY(!QFileInfo::exists(qrv::fw::settingsFile()) || qrv::fw::openSettings()->allKeys().isEmpty());
        // The login state is kept in a store apart from the user's settings file, which is why the
        // two are checked separately.
        auto settings = HostSession::openLoginState();
        QCOMPARE(settings->value("login/lastOperator").toString(), m_server->operatorCode());
        QCOMPARE(settings->value("login/lastCompany").toString(), QStringLiteral("02"));
        // Searches the values of all keys for the password, even as part of a longer text, so a
        // copy stored under an unexpected key is found too.
        for (const QString& key : settings->allKeys())
            QVERIFY(!settings->value(key).toString().contains(m_server->password()));
    }

    // The host keeps the device token its first login got (owner-only) and presents it later: while
    // wrong passwords have braked the operator, the host gets in with the right one, and a client
    // without the token waits.
    void knownHostGetsInWhileItsOperatorIsBraked()
    {
        // The wrong passwords below go to an operator that no other test uses, so the brake they
        // cause cannot hold up the logins of the other tests.
        QVERIFY(addOperator(QStringLiteral("MARIA"), QStringLiteral("senha-maria"), {QStringLiteral("01")}));
        const qrv::rpc::LoginInfo first =
            m_session->login(QStringLiteral("MARIA"), QStringLiteral("senha-maria"));
        QVERIFY(!first.device.isEmpty());
        QCOMPARE(m_session->deviceToken(QStringLiteral("MARIA")), first.device);
        // The bits that must all be off: masking the file's permissions with them has to leave
        // nothing, whatever the owner's own bits are.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(HostSession::openLoginState()->fileName()) & others,
                 QFileDevice::Permissions());
        // Wrong passwords, waiting out each wait, until the brake holds for a few seconds.
        static const QRegularExpression seconds(QStringLiteral("Tente novamente em (\\d+) segundo"));
        // Holds the seconds named by the last refusal. With "Tente novamente em 2 segundos" the
        // next round sleeps 2000 ms and tries again; at 4 or more the loop ends without sleeping,
        // so the brake is still on for the two logins that follow. Twelve tries is the upper
        // limit.
        int wait = 0;
        for (int i = 0; i < 12 && wait < 4; ++i) {
            QTest::qWait(1000 * wait);
            // A new client in each round, which has never logged in and so has no device token to
            // present.
            qrv::rpc::RpcClient stranger(m_server->host(), m_server->port());
            try {
                stranger.login(QStringLiteral("MARIA"), QStringLiteral("errada"));
            } catch (const qrv::rpc::RpcError& e) {
                const auto m = seconds.match(e.text());
                // A refusal that names no wait gives 0, and the next try follows at once.
                wait = m.hasMatch() ? m.captured(1).toInt() : 0;
            }
        }
        // Tells a brake that holds long enough from a loop that merely ran out of tries.
        QVERIFY(wait >= 4);
        qrv::rpc::RpcClient stranger(m_server->host(), m_server->port());
        // The password is the right one this time, so the refusal can only come from the brake.
        // The same credentials then pass through m_session, which holds the device token.
        QVERIFY_THROWS_EXCEPTION(qrv::rpc::RpcError,
                                 stranger.login(QStringLiteral("MARIA"), QStringLiteral("senha-maria")));
        QVERIFY(!m_session->login(QStringLiteral("MARIA"), QStringLiteral("senha-maria")).token.isEmpty());
    }

    // Anything wrong with what was given at start: the dialog opens, pre-filled, saying why.
    void startUpLoginFallsBackToTheDialog_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password") << "errada"
                                        << "01"
                                        << "Operador ou senha incorretos. Tente novamente.";
        // The null password stands for the server's real one, filled in by the test, so that only
        // the company is wrong in this row.
        QTest::newRow("company not the operator's")
            << QString() << "03"
            << "O operador TESTE não tem acesso à empresa 03. Escolha outra.";
        // Nothing was refused yet, so the dialog is expected to open without a message.
        QTest::newRow("no password") << ""
                                     << "01"
                                     << "";
    }
    void startUpLoginFallsBackToTheDialog()
    {
        QFETCH(QString, password);
        QFETCH(QString, company);
        QFETCH(QString, expected);
        // Null and empty differ here: QString() is replaced by the right password, while "" stays
        // empty and means that none was given.
        if (password.isNull())
            password = m_server->password();
        QString shown, operatorShown;
        // Plays the user. It reads the message and the operator before touching anything, because
        // confirm() may change what the dialog shows.
        m_session->setDialogRunner([&](LoginDialog& d) {
            shown = message(d);
            operatorShown = edit(d, "edtOperador")->text();
            edit(d, "edtSenha")->setText(m_server->password());
            d.confirm(); // password
            // The company step does not have to come, so the second confirm() is made only when
            // the dialog waits for it.
            if (d.onCompanyStep())
                d.confirm(); // company
            return d.result();
        });
        QVERIFY(m_session->loginAtStart(m_server->operatorCode(), password, company));
        QCOMPARE(shown, expected);
        QCOMPARE(operatorShown, m_server->operatorCode());
        // The test leaves the choice to the dialog's pre-selection, so it checks only that the
        // company is one of the operator's. For the row with 03 this means that the refused code
        // was not kept.
        QVERIFY(Session::instance().companies().contains(Session::instance().company()));
    }

    // Closing the dialog makes loginAtStart return false and leaves the Session without a token.
    void givingUpAtStartStopsTheHost()
    {
        m_session->setDialogRunner([](LoginDialog& d) {
            d.reject();
            return int(QDialog::Rejected);
        });
        QVERIFY(!m_session->loginAtStart(m_server->operatorCode(), QString(), QString()));
        QVERIFY(Session::instance().token().isEmpty());
    }

    // The token expires: the next call is refused, the host asks for the password again (the
    // operator fixed, the company kept), and the call goes out once more and succeeds.
    void expiredTokenAsksAgainAndRetriesOnce()
    {
        // Drops the runner an earlier test set, whose lambda may refer to local variables of that
        // test that no longer exist.
        m_session->setDialogRunner({});
        QVERIFY(
            m_session->loginAtStart(m_server->operatorCode(), m_server->password(), QStringLiteral("01")));
        m_session->installReloginHandler();
        const QString oldToken = Session::instance().token();

        qrv::fw::TNetConnection net(nullptr, QStringLiteral("netAvaliacao"));
        net.ServerName = QStringLiteral("QRV00300.rdmAvaliacao");
        net.Host = m_server->host();
        net.Port = m_server->port();
        net.setConnected(true);
        const std::vector<qrv::core::Value> args{qrv::core::Value::text("01", true),
                                                 qrv::core::Value::text("000001")};
        // The same call with the same arguments passes before the expiry, so a refusal later on is
        // due to the token alone.
        QVERIFY(net.call(QStringLiteral("GetSituCand"), args).ok);

        expireEveryToken();
        int asked = 0;
        bool operatorFixed = false, busyHidden = false;
        m_session->setDialogRunner([&](LoginDialog& d) {
            ++asked;
            // Taken while the dialog would be open and the BusyScope below is still active: the
            // indicator has to give way for the dialog and be back once the call returns.
            busyHidden = !qrv::fw::BusyIndicator::instance().isVisible();
            operatorFixed = d.mode() == LoginDialog::Mode::Relogin && edit(d, "edtOperador")->isReadOnly() &&
                            edit(d, "edtOperador")->text() == m_server->operatorCode();
            edit(d, "edtSenha")->setText(m_server->password());
            d.confirm();
            return d.result();
        });
        // Forgets the Login made by loginAtStart, so that the count below covers only the
        // re-login.
        m_server->clearRecordedCalls();
        {
            // The call is part of a sequence under the busy indicator, which must not cover the dialog.
            qrv::fw::BusyScope busy;
            QVERIFY(qrv::fw::BusyIndicator::instance().isVisible());
            const qrv::rpc::Result r = net.call(QStringLiteral("GetSituCand"), args);
            QVERIFY(r.ok);
            QVERIFY(qrv::fw::BusyIndicator::instance().isVisible());
        }
        QCOMPARE(asked, 1);
        QVERIFY(operatorFixed);
        QVERIFY(busyHidden);
        QVERIFY(Session::instance().token() != oldToken);
        QCOMPARE(Session::instance().company(), QStringLiteral("01"));
        QCOMPARE(m_server->recordedCalls(QStringLiteral("Login")).size(), 1);

        // Expired again right after the new login: one retry only, then the refusal comes through.
        expireEveryToken();
        asked = 0;
        // Expires the new token before handing control back, so the retry goes out with a dead
        // one. The expected course is refusal, one dialog, one retry, second refusal, and then the
        // error reaches the caller with asked still at 1.
        m_session->setDialogRunner([&](LoginDialog& d) {
            ++asked;
            edit(d, "edtSenha")->setText(m_server->password());
            d.confirm();
            const int result = d.result();
            expireEveryToken();
            return result;
        });
        try {
            net.call(QStringLiteral("GetSituCand"), args);
            QFAIL("a call with an expired token went through");
        } catch (const qrv::rpc::RpcError& e) {
            QVERIFY(e.isUnauthorized());
        }
        QCOMPARE(asked, 1);
    }

    // When the user closes the re-login dialog, the call ends with the server's own refusal, its
    // text included, and the Session keeps the old token and is not cleared.
    void cancelledReloginLetsTheRefusalThrough()
    {
        m_session->setDialogRunner({});
        QVERIFY(
            m_session->loginAtStart(m_server->operatorCode(), m_server->password(), QStringLiteral("01")));
        m_session->installReloginHandler();
        qrv::fw::TNetConnection net(nullptr, QStringLiteral("netAvaliacao"));
        net.ServerName = QStringLiteral("QRV00300.rdmAvaliacao");
        net.Host = m_server->host();
        net.Port = m_server->port();
        net.setConnected(true);
        expireEveryToken();
        const QString oldToken = Session::instance().token();
        m_session->setDialogRunner([](LoginDialog& d) {
            d.reject();
            return int(QDialog::Rejected);
        });
        try {
            net.call(QStringLiteral("GetSituCand"),
                     {qrv::core::Value::text("01", true), qrv::core::Value::text("000001")});
            QFAIL("went through");
        } catch (const qrv::rpc::RpcError& e) {
            QVERIFY(e.isUnauthorized());
            QVERIFY2(e.text().contains(QStringLiteral("expirada")), qPrintable(e.text()));
        }
        QCOMPARE(Session::instance().token(), oldToken);
    }
};

// Creates the QApplication that the dialogs need. The moc output is included after it because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
