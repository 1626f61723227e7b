// Typed work on the evaluation screen inside the host's main window, through the real widgets
// against a real server: what closing the screen or the host asks and leaves, the host closed by
// a signal, an empty new row confirmed, the keyboard, and the look of the situation box.
#include "test_evaluations_fixture.h"

#include "host/app_icon.h"
#include "host/host_controller.h"
#include "host/login_dialog.h"
#include "host/main_window.h"
#include "host/module_loader.h"
#include "host/system_shutdown.h"

#include "core/errors.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/widgets/db_edit.h"
#include "framework/widgets/db_navigator.h"
#include "framework/widgets/db_rich_edit.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QWindow>
#include <csignal>

using namespace eval_test;
namespace ModalResult = qrv::fw::ModalResult;

namespace {

// The question before closing or moving on ("fechar", "mudar de candidato"): what is not stored,
// line by line, and the three ways on.
QString workQuestion(const QStringList& work, const QString& then)
{
    QString text = QStringLiteral("Há trabalho não gravado:\n");
    for (const QString& line : work)
        text += QStringLiteral("\n• ") + line;
    return text + QStringLiteral("\n\nDeseja gravá-lo antes de %1?").arg(then);
}

enum class Work { Clean, Editing, Inserting, Pending, PendingTest };

} // namespace

Q_DECLARE_METATYPE(Work)

class TestTypedWork : public ModuleTest {
    Q_OBJECT
    std::unique_ptr<Environment> env;
    std::unique_ptr<Messages> messages;
    std::unique_ptr<qrv::host::MainWindow> host;
    TfrmAvaliacao* screen = nullptr;

    void click(qrv::fw::TButtonFlat* button) { QTest::mouseClick(button, Qt::LeftButton); }

    int rowsInDb()
    {
        return env->rows(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM AVALCAND) + (SELECT COUNT(*) FROM TESTCAND)"));
    }

    // Types text into a column of a grid as the user does: the column selected, the keys.
    void typeInto(qrv::fw::DBGrid& grid, const QString& fieldName, const QString& text)
    {
        grid.focusField(fieldName);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }

    // Puts the screen into the state: a typed change to an evaluation, a new test result typed,
    // a refused delete left pending (drawn as unsent), or nothing at all.
    void prepare(Work work)
    {
        switch (work) {
        case Work::Clean:
            QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
            screen->mnuAvaliacaoClick(nullptr);
            break;
        case Work::Editing:
            QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
            screen->mnuAvaliacaoClick(nullptr);
            typeInto(*screen->dbgAvaliacao, QStringLiteral("DSGRAUQUACAN"), QStringLiteral("Digitada"));
            QCOMPARE(screen->cdsAvaliacao->state(), DataSetState::Edit);
            break;
        case Work::Inserting:
            QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
            screen->mnuTesteClick(nullptr);
            screen->dbgTeste->setFocus();
            click(screen->sbtIncluir);
            typeInto(*screen->dbgTeste, QStringLiteral("CDTESTE"), QStringLiteral("004"));
            QCOMPARE(screen->cdsTeste->state(), DataSetState::Insert);
            break;
        case Work::Pending:
            QVERIFY(goToCandidate(*screen, QStringLiteral("000004")));
            screen->mnuAvaliacaoClick(nullptr);
            screen->cdsAvaliacao->setRecNo(
                rowOf(*screen->cdsAvaliacao, QStringLiteral("DTAVALCAND"), QStringLiteral("10/02/2025")));
            messages->answers = {ModalResult::Yes};
            click(screen->sbtExcluir);
            QCOMPARE(messages->errors.size(), 1); // refused: other rows refer to it
            QVERIFY(screen->cdsAvaliacao->hasPendingDeletes());
            // The busy indicator came and went: the window manager gives the host back its focus.
            QApplication::setActiveWindow(host.get());
            screen->dbgAvaliacao->setFocus();
            break;
        case Work::PendingTest:
            // A changed score refused: another user changed the result in between.
            QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
            screen->mnuTesteClick(nullptr);
            QVERIFY(env->server.exec(QStringLiteral("UPDATE TESTCAND SET NRNTTESTCAND = '1' WHERE CDCAND = "
                                                    "'000001' AND CDTESTE = '001'")));
            screen->cdsTeste->setRecNo(1);
            typeInto(*screen->dbgTeste, QStringLiteral("NRNTTESTCAND"), QStringLiteral("4"));
            click(screen->sbtConfirmar);
            QCOMPARE(messages->errors.size(), 1);
            QCOMPARE(screen->cdsTeste->changeCount(), 1);
            QApplication::setActiveWindow(host.get());
            screen->dbgTeste->setFocus();
            break;
        }
        env->server.clearRecordedCalls();
        messages->clear();
    }

    // Whatever of the work is still there.
    struct Left {
        DataSetState tests, evaluations;
        int unsent;
        QString typed;
        bool operator==(const Left&) const = default;
    };
    Left left() const
    {
        const ClientDataSet& tests = *screen->cdsTeste;
        const ClientDataSet& evals = *screen->cdsAvaliacao;
        QString typed;
        if (tests.isEditing())
            typed = screen->cdsTesteCDTESTE->asString();
        else if (evals.isEditing())
            typed = screen->cdsAvaliacaoDSGRAUQUACAN->asString();
        return {tests.state(), evals.state(), tests.changeCount() + evals.changeCount(), typed};
    }

private slots:
    void init()
    {
        env = std::make_unique<Environment>();
        QVERIFY2(env->setUp(), qPrintable(env->server.errorString()));
        messages = std::make_unique<Messages>();
        resetUnits();
        host = std::make_unique<qrv::host::MainWindow>();
        host->show();
        qrv::fw::Application::instance().setMdiArea(host->mdiArea());
        screen = createScreen();
        loadCandidates(*screen);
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

    // ---- closing with work in progress ----

    void closeAsks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Work>("work");
        QTest::addColumn<int>("answer"); // 0: nothing asked
        const char* paths[] = {"Ctrl+Q",    "Arquivo > Sair",   "main window close", "screen close button",
                               "sbtFechar", "Operação > Fechar"};
        const std::pair<const char*, Work> works[] = {{"editing", Work::Editing},
                                                      {"inserting", Work::Inserting},
                                                      {"pending unsent", Work::Pending},
                                                      {"pending unsent test result", Work::PendingTest}};
        for (const char* path : paths) {
            for (const auto& [name, work] : works) {
                QTest::addRow("%s, %s, Descartar", path, name)
                    << QString::fromLatin1(path) << work << ModalResult::No;
                QTest::addRow("%s, %s, Voltar", path, name)
                    << QString::fromLatin1(path) << work << ModalResult::Cancel;
            }
            QTest::addRow("%s, clean", path) << QString::fromLatin1(path) << Work::Clean << 0;
        }
    }
    void closeAsks()
    {
        QFETCH(QString, path);
        QFETCH(Work, work);
        QFETCH(int, answer);
        prepare(work);
        if (QTest::currentTestFailed())
            return;
        const Left before = left();
        const QStringList pending = screen->FormPendingWork();
        const int stored = rowsInDb();
        if (answer)
            messages->answers = {answer};

        const bool hostPath = path == QLatin1String("Ctrl+Q") || path.startsWith(QLatin1String("Arquivo")) ||
                              path.startsWith(QLatin1String("main"));
        if (path == QLatin1String("Ctrl+Q"))
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host.get(), Qt::Key_Q,
                            Qt::ControlModifier);
        else if (path.startsWith(QLatin1String("Arquivo")))
            host->findChild<QAction*>(QStringLiteral("actSair"))->trigger();
        else if (path.startsWith(QLatin1String("main")))
            host->close();
        else if (path == QLatin1String("screen close button"))
            screen->subWindow()->close();
        else if (path == QLatin1String("sbtFechar"))
            click(screen->sbtFechar);
        else
            screen->mnuFechar->trigger();

        // Asked exactly when there was work, in the screen's own words.
        QCOMPARE(messages->texts(),
                 answer ? QStringList{workQuestion(pending, QStringLiteral("fechar"))} : QStringList{});
        QCOMPARE(messages->errors, QStringList{});
        const bool closed = answer != ModalResult::Cancel;
        QCOMPARE(hostPath ? !host->isVisible() : !screen->isShowing(), closed);
        if (answer == ModalResult::Cancel) {
            QCOMPARE(left(), before); // back to the work, nothing changed
        } else {
            QCOMPARE(left(), (Left{DataSetState::Browse, DataSetState::Browse, 0, {}}));
        }
        // Nothing typed or pending was sent on the way out.
        QCOMPARE(env->count(QStringLiteral("SetAvaliacao")) + env->count(QStringLiteral("SetTestCand")), 0);
        QCOMPARE(rowsInDb(), stored);
    }

    // A step to the next candidate would load its lists over the unsent work: the same question,
    // before the move. "Voltar" keeps the candidate and its work; "Descartar e mudar" moves on and
    // sends nothing.
    void moveAsks_data()
    {
        QTest::addColumn<Work>("work");
        QTest::addColumn<int>("answer"); // 0: nothing asked
        QTest::newRow("pending unsent, Descartar") << Work::Pending << int(ModalResult::No);
        QTest::newRow("pending unsent, Voltar") << Work::Pending << int(ModalResult::Cancel);
        QTest::newRow("pending unsent test result, Descartar") << Work::PendingTest << int(ModalResult::No);
        QTest::newRow("pending unsent test result, Voltar") << Work::PendingTest << int(ModalResult::Cancel);
        QTest::newRow("clean") << Work::Clean << 0;
    }
    void moveAsks()
    {
        QFETCH(Work, work);
        QFETCH(int, answer);
        prepare(work);
        if (QTest::currentTestFailed())
            return;
        const Left before = left();
        const QStringList pending = screen->FormPendingWork();
        const QString from = screen->cdsCandidatoCDCAND->asString();
        const int stored = rowsInDb();
        if (answer)
            messages->answers = {answer};

        auto* next = screen->dbnPadrao->findChild<QAbstractButton*>(QStringLiteral("nbNext"));
        QVERIFY(next && next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);

        QCOMPARE(messages->texts(),
                 answer ? QStringList{workQuestion(pending, QStringLiteral("mudar de candidato"))}
                        : QStringList{});
        QCOMPARE(messages->errors, QStringList{});
        if (answer == ModalResult::Cancel) {
            QCOMPARE(screen->cdsCandidatoCDCAND->asString(), from);
            QCOMPARE(left(), before); // back to the work, nothing changed
        } else {
            QVERIFY(screen->cdsCandidatoCDCAND->asString() != from);
            QCOMPARE(left(), (Left{DataSetState::Browse, DataSetState::Browse, 0, {}}));
        }
        QCOMPARE(env->count(QStringLiteral("SetAvaliacao")) + env->count(QStringLiteral("SetTestCand")), 0);
        QCOMPARE(rowsInDb(), stored);
    }

    // The host closed by a signal cannot ask: it logs what was not sent, then quits.
    void signalLogsPendingWork_data()
    {
        QTest::addColumn<Work>("work");
        QTest::addColumn<QString>("logged"); // empty: nothing
        QTest::addRow("editing") << Work::Editing
                                 << QStringLiteral("candidato 000001, avaliação em digitação");
        QTest::addRow("inserting") << Work::Inserting
                                   << QStringLiteral("candidato 000001, resultado de teste em digitação");
        QTest::addRow("pending unsent")
            << Work::Pending << QStringLiteral("candidato 000004, alterações de avaliações não enviadas: 1");
        QTest::addRow("clean") << Work::Clean << QString();
    }
    void signalLogsPendingWork()
    {
        QFETCH(Work, work);
        QFETCH(QString, logged);
        prepare(work);
        bool quit = false;
        qrv::host::SystemShutdown watch(nullptr, [&] { quit = true; });
        if (logged.isEmpty())
            QTest::failOnWarning(QRegularExpression(QStringLiteral("não enviado")));
        else
            QTest::ignoreMessage(QtWarningMsg,
                                 qUtf8Printable(QStringLiteral("qrv-host: encerrado pelo sistema (SIGTERM); "
                                                               "não enviado: Avaliação/Teste: ") +
                                                logged));
        ::raise(SIGTERM);
        QTRY_VERIFY(quit);
        QCOMPARE(messages->all(), QStringList{});
        QCOMPARE(env->methods(), QStringList{});
    }

    // ---- an empty new row confirmed ----

    void emptyInsertConfirm_data()
    {
        QTest::addColumn<bool>("testPage");
        QTest::addColumn<QString>("how");
        for (bool testPage : {true, false})
            for (const char* how : {"toolbar", "menu mouse", "menu Alt+M", "tab bar then toolbar"})
                QTest::addRow("%s, %s", testPage ? "Teste" : "Avaliação", how)
                    << testPage << QString::fromLatin1(how);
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
        QTRY_COMPARE(messages->all(),
                     QStringList{testPage ? QStringLiteral("Código deve ser informado.")
                                          : QStringLiteral("A data da avaliação deve ser informada.")});
        QCOMPARE(ds.state(), DataSetState::Insert);
        QCOMPARE(ds.recordCount(), rows + 1);
        QTRY_VERIFY(grid.isAncestorOf(QApplication::focusWidget()) || grid.hasFocus());
        QCOMPARE(grid.selectedField()->fieldName(),
                 testPage ? QStringLiteral("CDTESTE") : QStringLiteral("DTAVALCAND"));
    }
    // ---- the keyboard ----

    // Ctrl+Tab / Ctrl+Shift+Tab and Ctrl+PgDn / Ctrl+PgUp step through the enabled pages from
    // wherever the focus is on the screen, as a click on the tab does. The keys come in through
    // the host's window as a keyboard's do, also right after a modal dialog (the filter, opened
    // and confirmed by keyboard) has closed: that must leave the host active again, or no key
    // of the screen's would reach it.
    void pageKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("afterFilter");
        QTest::addColumn<QStringList>("pages"); // in view after each press, from "Candidato"
        const QStringList all{QStringLiteral("tshTeste"), QStringLiteral("tshAvaliacao"),
                              QStringLiteral("tshPadrao")};
        const QStringList back{QStringLiteral("tshAvaliacao"), QStringLiteral("tshTeste"),
                               QStringLiteral("tshPadrao")};
        // 000003 has no test result: its evaluation page is disabled and passed over.
        const QStringList noEval{QStringLiteral("tshTeste"), QStringLiteral("tshPadrao"),
                                 QStringLiteral("tshTeste")};
        for (const bool afterFilter : {false, true}) {
            const char* when = afterFilter ? ", after the filter" : "";
            for (const char* focus : {"grid", "tab bar", "navigator"}) {
                const QString f = QString::fromLatin1(focus);
                QTest::addRow("%s, Ctrl+Tab%s", focus, when)
                    << f << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "000001" << afterFilter << all;
                QTest::addRow("%s, Ctrl+Shift+Tab%s", focus, when)
                    << f << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << "000001"
                    << afterFilter << back;
                QTest::addRow("%s, Ctrl+PgDn%s", focus, when)
                    << f << int(Qt::Key_PageDown) << int(Qt::ControlModifier) << "000001" << afterFilter
                    << all;
                QTest::addRow("%s, Ctrl+PgUp%s", focus, when)
                    << f << int(Qt::Key_PageUp) << int(Qt::ControlModifier) << "000001" << afterFilter
                    << back;
                QTest::addRow("%s, Ctrl+Tab past a disabled page%s", focus, when)
                    << f << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "000003" << afterFilter << noEval;
            }
        }
    }
    void pageKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, candidate);
        QFETCH(bool, afterFilter);
        QFETCH(QStringList, pages);
        QWindow* keyboard = host->windowHandle();
        if (afterFilter) {
            bool answered = false;
            qrv::test::whenModal(QStringLiteral("frmFiltroTeste"), [&](QWidget* dialog) {
                answered = true;
                QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            });
            screen->dbgPadrao->setFocus();
            QTest::keyClick(keyboard, Qt::Key_L, Qt::ControlModifier);
            QVERIFY(answered);
            QTRY_VERIFY(!QApplication::activeModalWidget());
            // The host has the keyboard again, as it had before the dialog.
            QTRY_COMPARE(QApplication::activeWindow(), host.get());
        }
        QVERIFY(goToCandidate(*screen, candidate));
        QCOMPARE(screen->pgcPadrao->activePage(), screen->tshPadrao);
        const int row = screen->cdsCandidato->recNo();
        for (const QString& expected : pages) {
            QWidget* target =
                focus == QLatin1String("grid")
                    ? static_cast<QWidget*>(
                          screen->pgcPadrao->activePage() == screen->tshTeste       ? screen->dbgTeste
                          : screen->pgcPadrao->activePage() == screen->tshAvaliacao ? screen->dbgAvaliacao
                                                                                    : screen->dbgPadrao)
                : focus == QLatin1String("tab bar") ? static_cast<QWidget*>(screen->pgcPadrao->tabBar())
                                                    : static_cast<QWidget*>(screen->dbnPadrao);
            target->setFocus();
            QTest::keyClick(keyboard, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(screen->pgcPadrao->activePage()->objectName(), expected);
            // The page change ran: the page menu entries carry the mark of the page in view.
            QCOMPARE(screen->mnuTeste->isChecked(), expected == QLatin1String("tshTeste"));
            QCOMPARE(screen->mnuAvaliacao->isChecked(), expected == QLatin1String("tshAvaliacao"));
        }
        // The keys changed pages only: the candidate grid did not take Ctrl+PgDn as PgDn.
        QCOMPARE(screen->cdsCandidato->recNo(), row);
        QCOMPARE(messages->all(), QStringList{});
    }

    // On the evaluation page Tab leaves the grid past its last cell for the situation lookup
    // button, then the comment box; Shift+Tab comes back; Space on the button opens the lookup.
    void situationButtonByTab()
    {
        Lookups lookups;
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        screen->mnuAvaliacaoClick(nullptr);
        qrv::fw::DBGrid& grid = *screen->dbgAvaliacao;
        screen->cdsAvaliacao->last();
        grid.focusField(QStringLiteral("DSGRAUQUACAN"));
        int presses = 0;
        while (QApplication::focusWidget() != screen->btnSituacao && presses < 10) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ++presses;
        }
        QCOMPARE(QApplication::focusWidget(), screen->btnSituacao);
        // The new row Tab opened past the last one was left untouched, and so dropped.
        QCOMPARE(screen->cdsAvaliacao->state(), DataSetState::Browse);
        QCOMPARE(screen->cdsAvaliacao->recordCount(), 2);
        QTest::keyClick(screen->btnSituacao, Qt::Key_Tab);
        QVERIFY(screen->dbrAvalComent->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == screen->dbrAvalComent);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), screen->btnSituacao);
        QTest::keyClick(screen->btnSituacao, Qt::Key_Space);
        QCOMPARE(lookups.requests, QStringList{QStringLiteral("Situação")});
        QCOMPARE(messages->all(), QStringList{});
    }
    // Every entry of every menu of the host and the screen has an accelerator letter of its own
    // in its menu, the menu bars' titles together too; the page entries keep C, T and A.
    void acceleratorsUnique()
    {
        auto letterOf = [](const QString& text) {
            const qsizetype i = QString(text).replace(QLatin1String("&&"), QLatin1String("__")).indexOf(u'&');
            return i >= 0 && i + 1 < text.size() ? text.at(i + 1).toLower() : QChar();
        };
        auto checkEntries = [&](const QString& where, const QList<QAction*>& actions) {
            QMap<QChar, QString> taken;
            for (QAction* a : actions) {
                if (a->isSeparator() || a->text().isEmpty())
                    continue;
                const QChar c = letterOf(a->text());
                QVERIFY2(!c.isNull(), qPrintable(where + QStringLiteral(": no key in ") + a->text()));
                QVERIFY2(!taken.contains(c), qPrintable(where + QStringLiteral(": ") + a->text() +
                                                        QStringLiteral(" and ") + taken[c]));
                taken[c] = a->text();
            }
        };
        qrv::host::ModuleLoader loader;
        loader.load(QDir(qEnvironmentVariable("QRV_BIN_DIR")).filePath(QStringLiteral("PKG_QRV00300.so")));
        host->setModules(loader);
        checkEntries(QStringLiteral("menu bars"), host->menuBar()->actions() + screen->menuBar()->actions());
        QList<QMenu*> menus = host->findChildren<QMenu*>();
        for (QMenu* m : menus) {
            m->aboutToShow(); // the window list fills itself then
            checkEntries(m->title(), m->actions());
        }
        QCOMPARE(screen->mnuCandidato->text(), QStringLiteral("&Candidato"));
        QCOMPARE(screen->mnuTeste->text(), QStringLiteral("&Teste"));
        QCOMPARE(screen->mnuAvaliacao->text(), QStringLiteral("&Avaliação"));
        host->setModules(qrv::host::ModuleLoader());
    }
    // ---- what the user sees ----

    // The platform adds the application's display name to a title; no title of the host's
    // repeats it (the main window's is that name alone).
    void titlesWithoutTheApplicationName()
    {
        const QString app = QStringLiteral("QRV");
        QGuiApplication::setApplicationDisplayName(app);
        QStringList titles;
        // The host's error display, as a user meets it: a real message box.
        messages.reset();
        qrv::host::HostController::installErrorDisplay();
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            titles << box->windowTitle();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                         : box->buttons().first()->click();
        });
        qrv::fw::guard([] { throw qrv::core::Error(QStringLiteral("Falha de teste.")); });
        qrv::fw::setErrorDisplay({});
        QCOMPARE(titles, QStringList{QStringLiteral("Erro")});

        qrv::host::LoginDialog login([](const QString&, const QString&) { return qrv::rpc::LoginInfo(); });
        titles << login.windowTitle();
        login.setMode(qrv::host::LoginDialog::Mode::Relogin);
        titles << login.windowTitle() << screen->subWindow()->windowTitle();
        for (const QString& t : titles)
            QVERIFY2(!t.contains(app), qPrintable(t));
        QCOMPARE(host->windowTitle(), app);
        QGuiApplication::setApplicationDisplayName({});
    }

    // The application's own icon, on the main window and the screen's sub-window alike, at the
    // sizes a title bar and a task bar ask for.
    void applicationIcon()
    {
        qrv::host::installApplicationIcon();
        const QIcon icon = qrv::host::applicationIcon();
        for (int size : {16, 32, 48, 256}) {
            const QImage drawn = icon.pixmap(size).toImage();
            QCOMPARE(drawn.size(), QSize(size, size));
            // The blue tile at the edge, the white sheet in the middle, the corner left clear.
            const QColor edge = drawn.pixelColor(size / 8, size / 2);
            QVERIFY(edge.blue() > edge.red() + 60);
            QVERIFY(qGray(drawn.pixel(size / 2, size * 9 / 16)) > 200);
            QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);
            for (QWidget* w : {static_cast<QWidget*>(host.get()), static_cast<QWidget*>(screen->subWindow())})
                QCOMPARE(w->windowIcon().pixmap(size).toImage(), drawn);
        }
        QApplication::setWindowIcon(QIcon());
    }

    // The situation box: disabled and read-only on the button face, its text in the normal text
    // colour (it was grey on grey).
    void situationBoxReadable()
    {
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        screen->mnuAvaliacaoClick(nullptr);
        qrv::fw::DBEdit& box = *screen->dbeSituCand;
        QVERIFY(!box.isEnabled());
        QVERIFY(box.isReadOnly());
        QVERIFY(!box.text().isEmpty());
        const QPalette& pal = box.palette();
        const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
        const QColor text = QApplication::palette().color(QPalette::Active, QPalette::Text);
        QCOMPARE(pal.color(QPalette::Disabled, QPalette::Base), face);
        QCOMPARE(pal.color(QPalette::Disabled, QPalette::Text), text);
        // As drawn: some pixels of the text come out in (nearly) the text colour.
        const QImage shot = box.grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qAbs(qGray(shot.pixel(x, y)) - qGray(text.rgb())) < 40)
                    ++dark;
        QVERIFY2(dark > 10, qPrintable(QString::number(dark)));
    }

    // The signal's own way out, as the host runs it: no question waits for a user who is gone and
    // nothing is discarded or sent on the way. Last of all: leaving the loops this way ends every
    // event loop the program would run afterwards.
    void signalNeverAsks()
    {
        prepare(Work::Editing);
        qrv::host::SystemShutdown watch;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("não enviado: .*avaliação em digitação")));
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // a stuck loop fails, not hangs
        QEventLoop loop;
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(messages->all(), QStringList{});
        QCOMPARE(screen->cdsAvaliacao->state(), DataSetState::Edit);
        QCOMPARE(env->methods(), QStringList{});
    }
};

QTEST_MAIN(TestTypedWork)
#include "test_typed_work.moc"
