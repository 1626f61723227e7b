// The host as it starts: options, database, login (also through the real modal dialog), modules,
// the screen opened at start, the menus and the status bar, the error display, and shutdown.
#include "host/host_application.h"
#include "host/host_controller.h"
#include "host/login_dialog.h"
#include "host/main_window.h"

#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/session.h"
#include "framework/screens/form.h"
#include "framework/services/application.h"
#include "framework/services/message_hook.h"
#include "framework/services/settings.h"
#include "gui_test.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using qrv::fw::Application;
using qrv::fw::MsgKind;
using qrv::fw::Session;
using qrv::host::HostController;
using qrv::host::LoginDialog;
using qrv::host::MainWindow;
using qrv::test::TestServer;

namespace {

// Runs the host controller through complete starts and shutdowns and checks what the user would
// see. Tests build a HostController on the stack, start it with a command line and read the
// outcome from the main window and from process-wide state: the session, the application's forms
// and the database connection. Because that state outlives a test, init() resets the session, the
// recorded messages and the password variable, and a test whose host keeps running calls
// shutdown() itself. Login takes its password from QRV_PASSWORD or from the modal dialog, whose
// answer must be scheduled before start() blocks on it.
QString packagePath()
{
    return QDir(qEnvironmentVariable("QRV_BIN_DIR")).filePath(QStringLiteral("PKG_QRV00300.so"));
}

QString labelText(MainWindow* w, const char* name)
{
    auto* l = w->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

// Answers the login dialog once it is the active modal widget.
void answerLoginDialog(const std::function<void(LoginDialog&)>& answer)
{
    // The answer is copied into the callback, but whatever it captures by reference must live
    // until the dialog has closed.
    qrv::test::whenModal(QStringLiteral("frmLogin"),
                         [answer](QWidget* w) { answer(*qobject_cast<LoginDialog*>(w)); });
}

// Serves both steps of the dialog, login and company, since they share one button box.
void clickOk(LoginDialog& d)
{
    d.findChild<QDialogButtonBox*>(QStringLiteral("btbLogin"))->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class TestHostController : public qrv::test::GuiTest {
    Q_OBJECT
    TestServer* m_server = nullptr;
    // An existing but empty folder, so a path built inside it names a file that is sure to be
    // missing.
    QTemporaryDir m_dir;
    qrv::test::MessageRecorder m_messages;

    // Needs m_server, so it can be called only after initTestCase(). The password is left out on
    // purpose: each test chooses how to supply it.
    QStringList args(const QStringList& extra = {}) const
    {
        return QStringList{"qrv-host",
                           "--server",
                           QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()),
                           "--db",
                           m_server->dbUrl(),
                           "--operator",
                           m_server->operatorCode()} +
               extra;
    }

    // Keeps the recorded order and drops other kinds of message, so a notice that is not an error
    // cannot upset the comparisons.
    QStringList errors() const
    {
        QStringList out;
        for (const auto& m : m_messages)
            if (m.first == MsgKind::Error)
                out << m.second;
        return out;
    }

private slots:
    void initTestCase()
    {
        QString why;
        // When this check fails, QtTest runs none of the tests, so m_server is not used while
        // null.
        QVERIFY2(startServer(&why), qPrintable(why));
        m_server = &server();
    }
    void init()
    {
        m_messages.clear();
        Session::instance().clear();
        // A password left by an earlier test would change how the next one logs in. QtTest calls
        // init() before each data row too.
        qunsetenv("QRV_PASSWORD");
    }
    void cleanupTestCase() { stopServer(); }

    void startOpensTheScreenLoggedIn()
    {
        qputenv("QRV_PASSWORD", m_server->password().toUtf8());
        HostController host;
        // An empty optional means the host is up and should enter its event loop; a value is the
        // exit code to stop with.
        const auto stop =
            host.start(args({"--company", "02", "--module", packagePath(), "--open", "QRV00300"}));
        QVERIFY(!stop);
        // The password is not left for child processes to inherit.
        QVERIFY(qEnvironmentVariableIsEmpty("QRV_PASSWORD"));
        QVERIFY(qrv::fw::DtmDBGeral::isOpen());

        // QTRY_COMPARE runs the event loop while it waits, so the screen may open after start()
        // has returned.
        QTRY_COMPARE(int(Application::instance().forms().size()), 1);
        auto* screen = dynamic_cast<qrv::fw::TForm*>(Application::instance().forms().front());
        QVERIFY(screen && screen->isShowing());
        // The screen's class belongs to the loaded module, so it is recognised by its meta-object
        // name, not by its C++ type.
        QCOMPARE(QString::fromLatin1(screen->metaObject()->className()), QStringLiteral("TfrmAvaliacao"));
        QCOMPARE(screen->subWindow()->mdiArea(), host.mainWindow()->mdiArea());
        QVERIFY(errors().isEmpty());

        MainWindow* w = host.mainWindow();
        QCOMPARE(labelText(w, "lblEmpresa"), QStringLiteral("Empresa: 02 - Filial Norte"));
        QCOMPARE(labelText(w, "lblOperador"), QStringLiteral("Operador: TESTE - Operador de Teste"));
        QCOMPARE(labelText(w, "lblServidor"), QStringLiteral("Servidor: 127.0.0.1:%1").arg(m_server->port()));

        // The screens menu offers the module's screen; choosing it shows the same window.
        auto* act = w->screensMenu()->findChild<QAction*>(QStringLiteral("actQRV00300"));
        QVERIFY(act);
        QCOMPARE(act->text(), QStringLiteral("&1 QRV00300 - Avaliação/Teste"));
        // Closing only hides the screen. The count of 1 after the trigger shows that the same form
        // came back and no second one was made.
        screen->Close();
        QVERIFY(!screen->isShowing());
        act->trigger();
        QVERIFY(screen->isShowing());
        QCOMPARE(int(Application::instance().forms().size()), 1);

        // "Janela": cascade, tile and the open windows.
        w->refreshWindowMenu();
        QStringList entries;
        for (QAction* a : w->windowMenu()->actions())
            if (!a->isSeparator())
                entries << a->text();
        QCOMPARE(entries.mid(0, 2), (QStringList{"&Cascata", "&Lado a lado"}));
        // Separators are skipped, so cascade, tile and the one open window make 3.
        QCOMPARE(entries.size(), 3);
        QVERIFY(entries[2].endsWith(screen->subWindow()->windowTitle()));

        // Shutdown has to leave no form, module or connection behind. A form that outlived its
        // module would have its code unloaded beneath it.
        host.shutdown();
        QVERIFY(Application::instance().forms().empty());
        QVERIFY(host.modules().modules().empty());
        QVERIFY(!qrv::fw::DtmDBGeral::isOpen());
    }

    // The real modal dialog, answered from a timer: a wrong password first, then the right one,
    // then the company.
    void loginDialogAtStart()
    {
        // The wrong password is tried first, so the dialog opens with the refusal already in its
        // message label, and firstMessage captures it.
        qputenv("QRV_PASSWORD", "errada");
        QString firstMessage;
        answerLoginDialog([&](LoginDialog& d) {
            firstMessage = d.findChild<QLabel*>(QStringLiteral("lblMensagem"))->text();
            d.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(m_server->password());
            clickOk(d);
            // The first OK logs in. If the dialog then moves to the company step, a second OK
            // accepts the company, which the session must report as 02, as given by --company.
            if (d.onCompanyStep())
                clickOk(d);
        });
        HostController host;
        const auto stop = host.start(args({"--company", "02", "--module", packagePath()}));
        QVERIFY(!stop);
        QCOMPARE(firstMessage, QStringLiteral("Operador ou senha incorretos. Tente novamente."));
        QCOMPARE(Session::instance().company(), QStringLiteral("02"));
        QVERIFY(!Session::instance().token().isEmpty());
        QVERIFY(Application::instance().forms().empty()); // nothing asked to open
        host.shutdown();
    }

    void cancelledLoginEndsTheHost()
    {
        answerLoginDialog([](LoginDialog& d) { d.reject(); });
        HostController host;
        // Comparing with an optional holding 0 tells "stop with code 0" from the empty optional of
        // a running host. The module list is empty although a real module was named, so modules
        // load only after login.
        QCOMPARE(host.start(args({"--module", packagePath()})), std::optional<int>(0));
        QVERIFY(host.modules().modules().empty());
    }

    void badStartsStop_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown"); // error shown by the display, "" for none
        // A missing option ends with code 2 and help with 0; neither uses the error display.
        QTest::newRow("no options") << QStringList{"qrv-host"} << 2 << "";
        QTest::newRow("help") << QStringList{"qrv-host", "--help"} << 0 << "";
        QTest::newRow("database missing")
            << QStringList{"qrv-host", "--server", "http://127.0.0.1:1", "--db", "sqlite:/nao/existe.db"} << 1
            << "Banco de dados não encontrado: /nao/existe.db";
    }
    void badStartsStop()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, shown);
        HostController host;
        QCOMPARE(host.start(arguments), std::optional<int>(code));
        // An empty text must become an empty list, since a list holding one empty string would not
        // match "no errors".
        QCOMPARE(errors(), shown.isEmpty() ? QStringList{} : QStringList{shown});
    }

    // Whatever fails reaches the error display, and the host goes on.
    void failuresReachTheErrorDisplay()
    {
        qputenv("QRV_PASSWORD", m_server->password().toUtf8());
        HostController host;
        const QString missing = m_dir.filePath(QStringLiteral("PKG_NADA.so"));
        // The missing module comes first, so the one module loaded afterwards proves that a
        // failure does not end the loading.
        QVERIFY(!host.start(args({"--company", "01", "--module", missing, "--module", packagePath()})));
        QCOMPARE(errors(), QStringList{QStringLiteral("Módulo não encontrado: ") + missing});
        QCOMPARE(int(host.modules().modules().size()), 1);

        m_messages.clear();
        host.openScreen(QStringLiteral("QRV99999"));
        QCOMPARE(errors(),
                 QStringList{QStringLiteral("A tela QRV99999 não está em nenhum módulo carregado.")});
        // A failed opening must also restore the cursor, both in the application's own record and
        // in Qt's override stack.
        QCOMPARE(Application::instance().cursor(), qrv::fw::CursorKind::Default);
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // An exception escaping an event handler is caught at the application, not by Qt.
        m_messages.clear();
        // The timer fires only when QTRY_COMPARE below runs the event loop, so the exception is
        // thrown inside event delivery and not in this function.
        QTimer::singleShot(0, host.mainWindow(), [] { throw std::runtime_error("falha num evento"); });
        QTRY_COMPARE(errors(), QStringList{QStringLiteral("falha num evento")});
        host.shutdown();
    }
};

int main(int argc, char** argv)
{
    // The host's own application object, so exceptions that escape a handler are caught there.
    qrv::host::HostApplication app(argc, argv);
    TestHostController test;
    // qExec returns the number of failed tests, so the process exits with 0 only when all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "test_host_controller.moc"
