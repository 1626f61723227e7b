// Loading modules at run time: the package's table, refusals, and the order of Finalize and unload.
#include "gui_test.h"
#include "host/module_loader.h"

#include "core/errors.h"
#include "framework/connection/session.h"
#include "framework/services/application.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <QMdiArea>
#include <QTest>

using qrv::fw::Application;
using qrv::host::ModuleLoader;

namespace {

// Modules are looked up in the directory named by the environment variable QRV_BIN_DIR, which must
// be set for the tests to find them.
QString binPath(const QString& file)
{
    return QDir(qEnvironmentVariable("QRV_BIN_DIR")).filePath(file);
}

QString packagePath()
{
    return binPath(QStringLiteral("PKG_QRV00300.so"));
}

} // namespace

// Loads real shared libraries and watches what the loader reports and what happens to the screens.
// Each test has a ModuleLoader of its own, but the Application singleton and the MDI area are
// shared: a screen opened through a loader shows up in both, and that is where the tests count it.
class TestModuleLoader : public qrv::test::GuiTest {
    Q_OBJECT
    QMainWindow m_main;
    QMdiArea* m_mdi = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(packagePath()), qPrintable(packagePath()));
        m_mdi = new QMdiArea(&m_main);
        m_main.setCentralWidget(m_mdi);
        // Screens open as subwindows of this area, so it has to be set before any test opens one.
        Application::instance().setMdiArea(m_mdi);
        m_main.show();
    }
    // Runs after each test, even a failed one, so a screen left open does not spoil the form
    // counts of the next.
    void cleanup() { Application::instance().destroyAll(); }

    void packageTableListsUnitsAndScreen()
    {
        ModuleLoader loader;
        const auto& m = loader.load(packagePath());
        QCOMPARE(m.name, QStringLiteral("PKG_QRV00300"));
        QCOMPARE(m.units, (QStringList{"Cli_QRV00301", "Cli_QRV00300"}));
        QCOMPARE(int(m.screens.size()), 1);
        QCOMPARE(m.screens[0].code, QStringLiteral("QRV00300"));
        QCOMPARE(m.screens[0].caption, QStringLiteral("Avaliação/Teste"));
        // The screen is found although the code is given in lower case, and the address must be
        // that of the entry load() returned. An unknown code gives null and no exception.
        QCOMPARE(loader.moduleForScreen(QStringLiteral("qrv00300")), &m);
        QVERIFY(loader.moduleForScreen(QStringLiteral("QRV99999")) == nullptr);
    }

    // The package contract is plain C: a module built by a C compiler is read and called as ours is.
    void moduleWrittenInC()
    {
        const QString path = binPath(QStringLiteral("PKG_CMODULE.so"));
        // Opens the same file as the loader does, so both share one loaded image and the pointer
        // sees the module's own variable change.
        QLibrary library(path);
        auto* state = reinterpret_cast<int*>(library.resolve("qrvCModuleState"));
        QVERIFY2(state, qPrintable(library.errorString()));
        ModuleLoader loader;
        const auto& m = loader.load(path);
        QCOMPARE(m.name, QStringLiteral("PKG_CMODULE"));
        QCOMPARE(m.units, (QStringList{"Cli_C1", "Cli_C2"}));
        QCOMPARE(int(m.screens.size()), 1);
        QCOMPARE(m.screens[0].code, QStringLiteral("QRVC0001"));
        QCOMPARE(m.screens[0].caption, QStringLiteral("Tela em C — acentuação"));
        // The module's state is 1 after loading and 2 after its screen is opened, which shows that
        // the calls really reached the C code.
        QCOMPARE(*state, 1);
        loader.openScreen(QStringLiteral("QRVC0001"));
        QCOMPARE(*state, 2);
    }

    // The rows fail at different points: no file at all, a real library without the entry
    // function, and a file that exists but is no library.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no such file") << binPath(QStringLiteral("PKG_NADA.so")) << "Módulo não encontrado";
        QTest::newRow("not a module")
            << binPath(QStringLiteral("libqrvcore.so")) << "não exporta a função Initialize";
        QTest::newRow("not a library")
            << qEnvironmentVariable("QRV_SOURCE_DIR") + QStringLiteral("/README.md")
            << "Não foi possível carregar";
    }
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        ModuleLoader loader;
        try {
            loader.load(path);
            QFAIL("loaded");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(e.text().contains(expected), qPrintable(e.text()));
        }
        // A failed load must leave no half-registered entry behind.
        QVERIFY(loader.modules().empty());
    }

    // The second load throws, and the first entry stays as it was.
    void sameModuleTwiceIsRefused()
    {
        ModuleLoader loader;
        loader.load(packagePath());
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, loader.load(packagePath()));
        QCOMPARE(int(loader.modules().size()), 1);
    }

    // The error has to name the screen code that was asked for.
    void unknownScreenIsAnError()
    {
        ModuleLoader loader;
        loader.load(packagePath());
        try {
            loader.openScreen(QStringLiteral("QRV12345"));
            QFAIL("opened");
        } catch (const qrv::core::Error& e) {
            QCOMPARE(e.text(), QStringLiteral("A tela QRV12345 não está em nenhum módulo carregado."));
        }
    }

    // A host that unloads without taking its screens down first must not be left with windows
    // whose code is gone: Finalize runs before the library goes and takes the screen down.
    void unloadingTakesAnOpenScreenDownFirst()
    {
        ModuleLoader loader;
        loader.load(packagePath());
        loader.openScreen(QStringLiteral("QRV00300"));
        // One form and one subwindow before the unload, so that finding none afterwards is the
        // work of unloadAll().
        QCOMPARE(int(Application::instance().forms().size()), 1);
        QCOMPARE(m_mdi->subWindowList().size(), 1);
        loader.unloadAll();
        QVERIFY(Application::instance().forms().empty());
        QVERIFY(m_mdi->subWindowList().isEmpty());
        QVERIFY(loader.modules().empty());
    }

    // Loading again after an unload starts from the package's initial state: a new screen.
    void reloadStartsAfresh()
    {
        ModuleLoader loader;
        loader.load(packagePath());
        loader.openScreen(QStringLiteral("QRV00300"));
        // Here the host takes the screen down itself before unloading, the opposite order of
        // responsibility to the test above.
        Application::instance().destroyAll();
        loader.unloadAll();
        loader.load(packagePath());
        loader.openScreen(QStringLiteral("QRV00300"));
        // Exactly one form: the first screen is gone and the reloaded package has created another.
        QCOMPARE(int(Application::instance().forms().size()), 1);
        // The loader is a local variable and goes before cleanup() runs, so the screen is
        // destroyed here, while its module is still loaded.
        Application::instance().destroyAll();
    }
};

// Supplies main() with a QApplication, which the main window and the MDI area need.
QTEST_MAIN(TestModuleLoader)
#include "test_module_loader.moc"
