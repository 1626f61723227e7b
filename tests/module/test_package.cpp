// The package as the host sees it: loaded at run time, IniProc opening the one evaluation screen
// (connected to a real server) and restoring it to its normal state on every call.
#include "host/module_loader.h"
#include "module_test.h"

#include "framework/connection/session.h"
#include "framework/screens/form.h"
#include "framework/services/application.h"
#include "test_server.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

using qrv::fw::Application;
using qrv::fw::CursorKind;
using qrv::fw::TForm;
using qrv::fw::WindowState;
using qrv::host::ModuleLoader;

Q_DECLARE_METATYPE(WindowState)

class TestPackage : public module_test::ModuleTest {
    Q_OBJECT
    std::unique_ptr<qrv::test::TestServer> m_server;
    // Declared ahead of the loader and given the MDI area as its child, so the raw m_mdi pointer
    // is never deleted by hand.
    QMainWindow m_main;
    QMdiArea* m_mdi = nullptr;
    std::unique_ptr<ModuleLoader> m_loader;
    QrvIniProc m_iniProc = nullptr;

    // The screens the application object owns, as the windows they are.
    QList<TForm*> screens() const
    {
        // Forms that are not a TForm fail the dynamic_cast and are left out, so the sizes compared
        // below count the evaluation screens and any other TForm.
        QList<TForm*> out;
        for (auto* f : Application::instance().forms())
            if (auto* form = dynamic_cast<TForm*>(f))
                out << form;
        return out;
    }

private slots:
    void initTestCase()
    {
        // The server, the session and the MDI area are set up before the package is loaded.
        // IniProc takes no arguments, so what the screen needs has to be in these shared objects
        // by its first call.
        m_server = std::make_unique<qrv::test::TestServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
        auto& session = qrv::fw::Session::instance();
        session.setServer(m_server->host(), m_server->port());
        session.setToken(m_server->login());
        session.setOperator(m_server->operatorCode(), m_server->operatorName());
        session.setCompany(QStringLiteral("01"));

        m_mdi = new QMdiArea(&m_main);
        m_main.setCentralWidget(m_mdi);
        m_main.resize(1000, 700);
        Application::instance().setMdiArea(m_mdi);
        m_main.show();

        m_loader = std::make_unique<ModuleLoader>();
        const auto& module = m_loader->load(
            QDir(qEnvironmentVariable("QRV_BIN_DIR")).filePath(QStringLiteral("PKG_QRV00300.so")));
        m_iniProc = module.iniProc;
        QVERIFY(m_iniProc);
        // Loading runs no screen code: nothing exists until the first IniProc.
        QVERIFY(screens().isEmpty());
    }
    void cleanupTestCase()
    {
        // The screens go before the loader, because their code lives in the package that the
        // loader brought in.
        Application::instance().destroyAll();
        m_loader.reset();
        qrv::fw::Session::instance().clear();
    }

    void twoCallsMakeOneWindow()
    {
        // No per-test setup closes the screen, so it lives on from one test to the next. Each test
        // therefore calls IniProc itself first and works alone or after the others.
        m_iniProc();
        QCOMPARE(screens().size(), 1);
        TForm* first = screens().first();
        QCOMPARE(QString::fromLatin1(first->metaObject()->className()), QStringLiteral("TfrmAvaliacao"));
        QVERIFY(first->isShowing());
        QCOMPARE(Application::instance().cursor(), CursorKind::Default);
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        m_iniProc();
        QCOMPARE(screens().size(), 1);
        // The same pointer, not just the same count: a screen destroyed and made again would also
        // leave one in the list.
        QCOMPARE(screens().first(), first);
        QCOMPARE(m_mdi->subWindowList().size(), 1);
        QCOMPARE(m_mdi->activeSubWindow(), first->subWindow());
        QCOMPARE(Application::instance().cursor(), CursorKind::Default);
    }

    // Another window in front: IniProc brings the screen back to the front.
    void callBringsTheScreenToTheFront()
    {
        m_iniProc();
        TForm* screen = screens().first();
        // addSubWindow wraps the plain widget in a sub-window and returns that, so deleting it at
        // the end takes the widget along and leaves the area with the screen alone.
        auto* other = m_mdi->addSubWindow(new QWidget);
        other->show();
        m_mdi->setActiveSubWindow(other);
        // Proves the screen has really lost the front; otherwise the check after IniProc would
        // pass without IniProc doing anything.
        QCOMPARE(m_mdi->activeSubWindow(), other);
        m_iniProc();
        QCOMPARE(m_mdi->activeSubWindow(), screen->subWindow());
        delete other;
    }

    void stateComesBackNormal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("minimised") << "minimise";
        QTest::newRow("maximised") << "maximise";
        QTest::newRow("closed by the user (hidden)") << "close";
    }
    void stateComesBackNormal()
    {
        QFETCH(QString, how);
        m_iniProc();
        TForm* screen = screens().first();
        if (how == QLatin1String("minimise"))
            screen->setFormWindowState(WindowState::Minimized);
        else if (how == QLatin1String("maximise"))
            screen->setFormWindowState(WindowState::Maximized);
        else
            screen->Close();
        // The disturbance has to show before IniProc is called again. Close hides the form and
        // keeps the object, so the pointer is still good here and must be the one found
        // afterwards.
        if (how == QLatin1String("close"))
            QVERIFY(!screen->isShowing());
        else
            QVERIFY(screen->formWindowState() != WindowState::Normal);

        // One call has to undo whichever state the row set: Normal again, showing, in front, and
        // still the same single screen.
        m_iniProc();
        QCOMPARE(screens().size(), 1);
        QCOMPARE(screens().first(), screen);
        QCOMPARE(screen->formWindowState(), WindowState::Normal);
        QVERIFY(screen->isShowing());
        QCOMPARE(m_mdi->activeSubWindow(), screen->subWindow());
    }
};

QTEST_MAIN(TestPackage)
#include "test_package.moc"
