#include "test_evaluations_fixture.h"

#include <QMenuBar>
#include <QMenu>
#include <QMainWindow>
#include <QMdiArea>
#include <QTabBar>

using namespace eval_test;
namespace ModalResult = qrv::fw::ModalResult;

class TestTypedWork : public QObject {
    Q_OBJECT
    std::unique_ptr<Environment> env;
    std::unique_ptr<Messages> messages;
    TfrmAvaliacao* screen = nullptr;
    std::unique_ptr<QMainWindow> host;

private slots:
    void init()
    {
        env = std::make_unique<Environment>();
        QVERIFY2(env->setUp(), qPrintable(env->server.errorString()));
        messages = std::make_unique<Messages>();
        resetUnits();
        host = std::make_unique<QMainWindow>();
        auto* area = new QMdiArea(host.get());
        host->setCentralWidget(area);
        host->resize(1000, 700);
        host->show();
        qrv::fw::Application::instance().setMdiArea(area);
        screen = createScreen();
        loadCandidates(*screen);
        screen->show();
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
    }
    void cleanup()
    {
        destroyScreen(screen);
        qrv::fw::Application::instance().setMdiArea(nullptr);
        host.reset();
        messages.reset();
        env.reset();
    }
    // ---- an empty new row confirmed ----

    void emptyInsertConfirm_data()
    {
        QTest::addColumn<bool>("testPage");
        QTest::addColumn<QString>("how");
        for (bool testPage : {true, false})
            for (const char* how : {"toolbar", "menu mouse", "menu Alt+M", "tab bar then toolbar"})
                QTest::addRow("%s, %s", testPage ? "Teste" : "Avaliação", how) << testPage << QString::fromLatin1(how);
    }
    void emptyInsertConfirm()
    {
        QFETCH(bool, testPage);
        QFETCH(QString, how);
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        testPage ? screen->mnuTesteClick(nullptr) : screen->mnuAvaliacaoClick(nullptr);
        ClientDataSet& ds = testPage ? *screen->cdsTeste : *screen->cdsAvaliacao;
        qrv::fw::DBGrid& grid = testPage ? *screen->dbgTeste : *screen->dbgAvaliacao;
        const int rows = ds.recordCount();
        if (how.startsWith(QLatin1String("tab bar")))
            screen->pgcPadrao->tabBar()->setFocus();
        else
            grid.setFocus();
        QTest::mouseClick(screen->sbtIncluir, Qt::LeftButton);
        QCOMPARE(ds.state(), DataSetState::Insert);
        messages->clear();
        if (how == QLatin1String("menu mouse")) {
            QMenuBar* bar = screen->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              bar->actionGeometry(screen->mnuManutencao->menuAction()).center());
            QTRY_VERIFY(screen->mnuManutencao->isVisible());
            QCOMPARE(ds.state(), DataSetState::Insert);
            QTest::mouseClick(screen->mnuManutencao, Qt::LeftButton, {},
                              screen->mnuManutencao->actionGeometry(screen->mnuConfirmar).center());
        } else if (how == QLatin1String("menu Alt+M")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
            QTRY_VERIFY(screen->mnuManutencao->isVisible());
            QCOMPARE(ds.state(), DataSetState::Insert);
            QTest::keyClick(screen->mnuManutencao, Qt::Key_O);
        } else {
            QTest::mouseClick(screen->sbtConfirmar, Qt::LeftButton);
        }
        QTRY_COMPARE(messages->all(), QStringList{testPage ? QStringLiteral("Código deve ser informado.")
                                                           : QStringLiteral("A data da avaliação deve ser informada.")});
        QCOMPARE(ds.state(), DataSetState::Insert);
        QCOMPARE(ds.recordCount(), rows + 1);
        QTRY_VERIFY(grid.isAncestorOf(QApplication::focusWidget()) || grid.hasFocus());
        QCOMPARE(grid.selectedField()->fieldName(),
                 testPage ? QStringLiteral("CDTESTE") : QStringLiteral("DTAVALCAND"));
    }
};

QTEST_MAIN(TestTypedWork)
#include "test_typed_work.moc"
