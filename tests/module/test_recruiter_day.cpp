// A recruiter's day on the evaluation screen inside the host's main window, through the real
// widgets and keys against a real server, with the host in Brazilian Portuguese: typing across
// the test grid, the close and refresh questions, a refused row explaining itself, the history in
// the user's words, the right-click, the sort mark, the accelerators, the grids' remembered
// layout, the names a screen reader gets, and sorting that keeps the server's order among ties.
#include "test_evaluations_fixture.h"

#include "module/frm_historico.h"
#include "module/unsent_changes.h"

#include "host/main_window.h"

#include "framework/dialogs/btn_pesquisa.h"
#include "framework/services/status_message.h"
#include "framework/widgets/caption_fit.h"
#include "framework/widgets/grid_column.h"
#include "framework/widgets/grid_layout_memory.h"
#include "framework/widgets/grid_title_sort.h"

#include "core/text_fold.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QToolTip>

using namespace eval_test;
namespace ModalResult = qrv::fw::ModalResult;
using qrv::fw::DBGrid;

namespace {

// The close and refresh questions begin so.
const QString kQuestion = QStringLiteral("Há trabalho não gravado:");

// Lines of the history dialog as its grid shows them, cells joined by "|".
QStringList historyLines(TfrmHistorico& d)
{
    // Records count from 1 and fields from 0, as the loop bounds show. The lines are copies, so
    // they can still be compared once the dialog is closed.
    QStringList lines;
    ClientDataSet& ds = *d.cdsHistorico;
    for (int r = 1; r <= ds.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ds.fieldCount(); ++c)
            cells << ds.valueAt(r, c).toString();
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

// The controls under root that take focus and give a screen reader no name or no role.
QStringList unnamedFocusables(QWidget* root)
{
    // Searches the whole tree below root, not just its direct children, and reports each finding
    // as "objectName (ClassName)", so a failed comparison with an empty list says which control to
    // look at.
    QStringList unnamed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A widget with a focus proxy passes the focus on, so the proxy is the one a screen reader
        // meets. A child that is a window of its own is left out too.
        if (w->focusPolicy() == Qt::NoFocus || w->isWindow() || w->focusProxy())
            continue;
        if (w->parentWidget() && qobject_cast<DBGrid*>(w->parentWidget()->parentWidget()))
            continue; // the grid's viewport and cell editor are the grid
        // A widget without an accessible interface counts as unnamed. Client is the role Qt gives
        // a plain widget that declares nothing better, so it is treated like no role.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const bool named = a && !a->text(QAccessible::Name).isEmpty();
        const bool role = a && a->role() != QAccessible::NoRole && a->role() != QAccessible::Client;
        if (!named || !role)
            unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                     QString::fromLatin1(w->metaObject()->className()));
    }
    return unnamed;
}

} // namespace

// Each test gets a server session, a host window and a loaded screen of its own from init, and
// cleanup takes them down again. Tests act through clicks, keys and menu actions, then check three
// places: what the screen shows, what it told the user (messages, status bar, hints) and what the
// database holds, read with dbText past the screen.
class TestRecruiterDay : public qrv::test::GuiTest {
    Q_OBJECT
    std::unique_ptr<qrv::test::ServerSession> env;
    // Messages records what the screen tells the user and gives the answers a test has put in
    // beforehand; Lookups gives the code a test has picked in place of a choice in a lookup
    // dialog.
    std::unique_ptr<Messages> messages;
    std::unique_ptr<Lookups> lookups;
    std::unique_ptr<qrv::host::MainWindow> host;
    TfrmAvaliacao* screen = nullptr;

    void click(qrv::fw::TButtonFlat* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Keys go to whatever widget has the focus at that moment, which may change between two
        // calls when a cell editor opens. This is why openScreen waits for an active window and
        // the helpers set the focus before typing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
    }
    void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    QString status() const { return qrv::fw::StatusMessage::instance().text(); }
    QString dbText(const QString& sql) { return env->server.scalar(sql).toString(); }

    // A picture of the whole display for the record, when QRV_SHOTS_DIR names a folder (run under
    // xvfb-run with the xcb platform); the scale, when not 1, goes into the name.
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("QRV_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        // Gives pending painting and popups time to reach the display before it is grabbed.
        QTest::qWait(200);
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
        // A factor of 1.5 adds "-scale-150" to the name and an unset one adds nothing, so runs at
        // several scales do not overwrite each other's pictures.
        const QString file =
            QStringLiteral("%1/%2%3.png")
                .arg(dir, name,
                     scale.isEmpty() ? QString()
                                     : QStringLiteral("-scale-%1").arg(int(scale.toDouble() * 100)));
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    }

    void openScreen()
    {
        // The candidates are loaded before the wait for the window, so a test starts with a filled
        // list and a window that can take keys.
        screen = createScreen();
        loadCandidates(*screen);
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        host->activateWindow(); // a display without a window manager gives no focus by itself
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
    }
    void openTests(const QString& candidate)
    {
        // The candidate is chosen first, then the page, then the focus goes to the grid, so that a
        // following type() lands in the test grid and not in the list.
        QVERIFY(goToCandidate(*screen, candidate));
        screen->mnuTeste->trigger();
        screen->dbgTeste->setFocus();
    }
    // A changed score that the server refuses: another user changed the result in between.
    void refusedScore()
    {
        // Leaves the screen with one unsent change for the tests about refused rows. The stored
        // score becomes "1" behind the screen's back after the row was loaded, then "4" is typed
        // and confirmed. The server refuses, so the database holds "1", the row shows "4" and the
        // change count is 1.
        openTests(QStringLiteral("000001"));
        screen->cdsTeste->setRecNo(1);
        QVERIFY(env->server.exec(QStringLiteral(
            "UPDATE TESTCAND SET NRNTTESTCAND = '1' WHERE CDCAND = '000001' AND CDTESTE = '001'")));
        screen->dbgTeste->focusField(QStringLiteral("NRNTTESTCAND"));
        type(QStringLiteral("4"));
        click(screen->sbtConfirmar);
        QCOMPARE(messages->errors, QStringList{QStringLiteral("Registro alterado por outro usuário.")});
        // A refusal must not throw the typed score away: the change stays in the data set, still
        // to be sent.
        QCOMPARE(screen->cdsTeste->changeCount(), 1);
        QApplication::setActiveWindow(host.get()); // the busy indicator came and went
        screen->dbgTeste->setFocus();
        // From here a test counts only its own messages and server calls, not those made while the
        // refusal was set up.
        messages->clear();
        env->server.clearRecordedCalls();
    }
    // The hint a grid shows over a data cell, as a hovering mouse asks for it.
    QString hintOver(DBGrid& grid, int recNo, const QString& field)
    {
        QToolTip::hideText();
        // A hint still showing would be read as the new one; past the wait, the text tells.
        (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000);
        // The field name is turned into a column through the grid, so the hint is asked for over
        // the right cell wherever that column stands.
        const QRect cell = grid.cellRect(recNo, grid.columnIndexOfField(field));
        // The event carries the cell's centre both in the viewport's coordinates and in the
        // display's, as a real hover does. sendEvent delivers it at once, so the tooltip can be
        // read on the next line; an empty string means that no hint came up.
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    // The history dialog opened by `open`, looked at, closed.
    bool withHistory(const std::function<void()>& open, const std::function<void(TfrmHistorico&)>& look)
    {
        // Tells a dialog that never opened from one in which `look` found nothing; callers check
        // the returned value for this.
        bool shown = false;
        // Registered before open() is called, because the dialog is handled while open() is still
        // running. The lambda refers to locals of this method, so it has to run before the method
        // returns.
        qrv::test::whenModal(QStringLiteral("frmHistorico"), [&](QWidget* w) {
            shown = true;
            look(*qobject_cast<TfrmHistorico*>(w));
            w->close();
        });
        open();
        return shown;
    }

private slots:
    void init()
    {
        // The expected texts, the comma in "7,5" and the day-first dates depend on this locale.
        // Checking it first makes a wrongly set up run fail here and not in some later comparison.
        QCOMPARE(QLocale::system().name(), QStringLiteral("pt_BR")); // the host as recruiters run it
        env = std::make_unique<qrv::test::ServerSession>();
        QVERIFY2(env->setUp(), qPrintable(env->server.errorString()));
        messages = std::make_unique<Messages>();
        lookups = std::make_unique<Lookups>();
        // The units are reset and the host's MDI area is made known before the screen is created,
        // so that the screen opens inside this test's host window and not in what an earlier test
        // left.
        resetUnits();
        host = std::make_unique<qrv::host::MainWindow>();
        host->show();
        qrv::fw::Application::instance().setMdiArea(host->mdiArea());
        // Widths and sorting remembered by an earlier run would be applied when the screen opens,
        // so the file goes before openScreen. Cleanup removes it again for the next program.
        QFile::remove(qrv::fw::GridLayoutMemory::stateFile());
        openScreen();
    }
    void cleanup()
    {
        // Taken down from the inside out: the screen while its host window still exists, then the
        // application's pointer to the MDI area, and only then the host that owns the area.
        destroyScreen(screen);
        qrv::fw::Application::instance().setMdiArea(nullptr);
        host.reset();
        lookups.reset();
        messages.reset();
        env.reset();
        QFile::remove(qrv::fw::GridLayoutMemory::stateFile());
    }

    // ---- 1: Tab and Enter go to the cells that can be edited ----

    void typingAcrossANewTestResult_data()
    {
        QTest::addColumn<int>("next");
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void typingAcrossANewTestResult()
    {
        // The same path is walked with either key. The new row starts in the code cell, so "002"
        // is the code, "10032026" the date typed without separators and "7,5" the score.
        QFETCH(int, next);
        openTests(QStringLiteral("000002"));
        click(screen->sbtIncluir);
        // After each text the selected field is compared by name, so a stop on a read-only column
        // fails at that step and not at the end.
        const auto typeThenNext = [&](const QString& text, const QString& landsOn) {
            type(text);
            key(next);
            QCOMPARE(screen->dbgTeste->selectedField()->fieldName(), landsOn);
        };
        // Past the read-only "Descrição" and, at the end, past "Operador".
        typeThenNext(QStringLiteral("002"), QStringLiteral("DTTESTCAND"));
        typeThenNext(QStringLiteral("10032026"), QStringLiteral("NRNTTESTCAND"));
        typeThenNext(QStringLiteral("7,5"), QStringLiteral("CDSITUCAND"));
        if (next == Qt::Key_Tab)
            shot(QStringLiteral("row1-tab-lands-on-editable-cells"));
        // Qt reports Shift+Tab as Key_Backtab. Going back must pass over the same columns: from
        // CDSITUCAND to NRNTTESTCAND, then to DTTESTCAND.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(screen->dbgTeste->selectedField()->fieldName(), QStringLiteral("NRNTTESTCAND"));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(screen->dbgTeste->selectedField()->fieldName(), QStringLiteral("DTTESTCAND"));
        // Moving about in a row that is not complete yet must not bring up a check's message.
        QCOMPARE(messages->all(), QStringList{});
        click(screen->sbtConfirmar);
        QCOMPARE(messages->all(), QStringList{});
        // Read from the database and not from the grid: the score is stored as text with its
        // comma, and 10032026 has become 2026-03-10.
        QCOMPARE(dbText(QStringLiteral("SELECT NRNTTESTCAND || ' ' || DTTESTCAND FROM TESTCAND WHERE "
                                       "CDCAND = '000002' AND CDTESTE = '002'")),
                 QStringLiteral("7,5 2026-03-10"));
    }

    // What cannot go in says so, in the status bar and with a beep, and changes nothing.
    void typingWhereItCannotGoSaysSo_data()
    {
        // A row with newRow false types into a stored result, where the column itself cannot be
        // changed. With true it types into a row being added, where the column can be changed but
        // does not take that character.
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("said");
        QTest::newRow("read-only Descrição")
            << false << "NMTESTE"
            << "A coluna “Descrição” não pode ser alterada: o que foi digitado não entrou. Tab ou Enter "
               "vão para a próxima coluna editável.";
        QTest::newRow("read-only Operador")
            << false << "CDOPERADOR"
            << "A coluna “Operador” não pode ser alterada: o que foi digitado não entrou. Tab ou Enter "
               "vão para a próxima coluna editável.";
        QTest::newRow("a letter in the code") << true << "CDTESTE"
                                              << "“x” não é aceito na coluna “Código”.";
    }
    void typingWhereItCannotGoSaysSo()
    {
        QFETCH(bool, newRow);
        QFETCH(QString, field);
        QFETCH(QString, said);
        openTests(QStringLiteral("000001"));
        if (newRow)
            click(screen->sbtIncluir);
        // Taken after the new row has been added, so for that case it is the new row's own value
        // and not that of the row that was current before.
        const QString before = screen->cdsTeste->fieldByName(field).displayText();
        screen->dbgTeste->focusField(field);
        type(QStringLiteral("x"));
        QCOMPARE(status(), said);
        if (!newRow && field == QLatin1String("NMTESTE"))
            shot(QStringLiteral("row1-typed-into-read-only-cell"));
        // A key that did not go in must not open an edit either: a stored row stays in Browse, and
        // the new row stays in Insert as Incluir left it.
        QCOMPARE(screen->cdsTeste->state(), newRow ? DataSetState::Insert : DataSetState::Browse);
        QCOMPARE(screen->cdsTeste->fieldByName(field).displayText(), before);
    }

    // ---- 2: the close question ----

    // The real box: going back is the default, so Enter keeps the work; its buttons say what
    // each answer does.
    void enterOnTheCloseQuestionKeepsTheWork()
    {
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        screen->mnuAvaliacao->trigger();
        screen->dbgAvaliacao->focusField(QStringLiteral("DSGRAUQUACAN"));
        type(QStringLiteral("Digitada"));
        // Typing alone has put the set into Edit; nothing has been confirmed or sent. This is the
        // work the question is about.
        QCOMPARE(screen->cdsAvaliacao->state(), DataSetState::Edit);
        // An empty hook takes the place of the recorded answers while this object lives, so the
        // real message box opens and its buttons and keys can be tested.
        qrv::fw::ScopedMessageHook noHook({});
        QStringList buttons;
        QString defaultButton, escapeButton;
        // The callback reads the buttons while the box is open and then answers it. The strings
        // are kept outside, because the box is gone by the time they are compared.
        qrv::test::whenModal(QStringLiteral("msgBox"), [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            // A box without a default or escape button gives an empty text here, which fails the
            // comparison below without reaching through a null pointer.
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
            shot(QStringLiteral("row2-close-question"));
            QTest::keyClick(box, Qt::Key_Return);
        });
        click(screen->sbtFechar);
        // The order of a message box's buttons depends on the platform's style, so the texts are
        // sorted and compared as a set.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Descartar e fechar", "&Gravar e fechar", "&Voltar"}));
        QCOMPARE(defaultButton, QStringLiteral("&Voltar"));
        QCOMPARE(escapeButton, QStringLiteral("&Voltar"));
        // Going back changes nothing: the screen is open, the edit is still on and the cell editor
        // still holds the typed text.
        QVERIFY(screen->isShowing());
        QCOMPARE(screen->cdsAvaliacao->state(), DataSetState::Edit);
        QCOMPARE(screen->dbgAvaliacao->cellEditor()->text(), QStringLiteral("Digitada"));
    }

    // "Gravar e fechar" stores as Confirmar does; where that fails, the user is told why and the
    // screen stays with the work.
    void storeAndClose_data()
    {
        // The list in `told` holds what must come after the question, so an empty one means that
        // storing went through without a word.
        QTest::addColumn<int>("work"); // 0 evaluation typed, 1 new test result half typed, 2 refused score
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("typed evaluation") << 0 << true << QStringList{};
        QTest::newRow("half-typed test result")
            << 1 << false << QStringList{QStringLiteral("A data do teste deve ser informada.")};
        QTest::newRow("refused test result")
            << 2 << false << QStringList{QStringLiteral("Registro alterado por outro usuário.")};
    }
    void storeAndClose()
    {
        QFETCH(int, work);
        QFETCH(bool, closes);
        QFETCH(QStringList, told);
        // Each kind of work is made the way a user would make it. For the half-typed result only
        // the code 004 goes in, so the check for the missing date stops the storing before the row
        // is complete.
        if (work == 0) {
            QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
            screen->mnuAvaliacao->trigger();
            screen->dbgAvaliacao->focusField(QStringLiteral("DSGRAUQUACAN"));
            type(QStringLiteral("Digitada"));
        } else if (work == 1) {
            openTests(QStringLiteral("000001"));
            click(screen->sbtIncluir);
            type(QStringLiteral("004"));
        } else {
            refusedScore();
        }
        // Drops what the preparation said, so that the first message found below is the close
        // question. Yes stands for "Gravar e fechar".
        messages->clear();
        messages->answers = {ModalResult::Yes};
        screen->mnuFechar->trigger();
        // The question, then what went wrong on the way (a check's message, the server's refusal).
        const QStringList all = messages->all();
        QVERIFY(!all.isEmpty());
        QVERIFY(all.first().startsWith(kQuestion));
        QVERIFY(all.first().endsWith(QStringLiteral("Deseja gravá-lo antes de fechar?")));
        QCOMPARE(all.mid(1), told);
        // The screen may close only where storing succeeded; in the other two cases it has to stay
        // open.
        QCOMPARE(!screen->isShowing(), closes);
        // The evaluation already stored for 2025-03-15 must now hold the typed text, although
        // Confirmar was never clicked.
        if (work == 0)
            QCOMPARE(dbText(QStringLiteral("SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDCAND = '000001' AND "
                                           "DTAVALCAND = '2025-03-15'")),
                     QStringLiteral("Digitada"));
        // The new row is still being added, so the user can go on and type the date.
        if (work == 1)
            QCOMPARE(screen->cdsTeste->state(), DataSetState::Insert);
        // Refused a second time, the change is neither lost nor taken as stored: it still counts
        // as one unsent change and shows "4".
        if (work == 2) {
            QCOMPARE(screen->cdsTeste->changeCount(), 1);
            QCOMPARE(screen->cdsTesteNRNTTESTCAND->asString(), QStringLiteral("4"));
        }
    }

    // ---- 3: a refused row says why; Atualizar asks before it drops it ----

    void refusedRowSaysWhatHappenedAndWhatToDo()
    {
        // The message box has been answered and cleared by now. The status bar has to carry the
        // explanation on its own, with both the reason and the command that helps.
        refusedScore();
        const QString said = status();
        QVERIFY2(said.contains(QStringLiteral("Registro alterado por outro usuário.")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Atualizar")), qPrintable(said));
        const QString hint = hintOver(*screen->dbgTeste, 1, QStringLiteral("NRNTTESTCAND"));
        shot(QStringLiteral("row3-refused-row-hint-and-status"));
        // Compared first with the text the module builds, then for two phrases of its own, so that
        // a change to the module's wording which drops the advice is still noticed.
        QCOMPARE(hint,
                 qrv::module::unsent::refusalHint(QStringLiteral("Registro alterado por outro usuário.")));
        QVERIFY(hint.contains(QStringLiteral("não está gravada")));
        QVERIFY(hint.contains(QStringLiteral("Use Atualizar para carregar o que está gravado")));
        // A stored row has no such hint.
        QCOMPARE(hintOver(*screen->dbgTeste, 2, QStringLiteral("NRNTTESTCAND")), QString());
    }

    void refreshAsksBeforeDroppingUnsentWork_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("score"); // shown afterwards in the refused row
        QTest::addColumn<int>("unsent");
        // The stored score is "1" and the typed one "4". Going back keeps "4" with one change
        // unsent, discarding loads "1" and leaves none, and storing is refused again, which ends
        // like going back.
        QTest::newRow("Voltar") << ModalResult::Cancel << "4" << 1;
        QTest::newRow("Descartar e atualizar") << ModalResult::No << "1" << 0;
        QTest::newRow("Gravar e atualizar: refused again") << ModalResult::Yes << "4" << 1;
    }
    void refreshAsksBeforeDroppingUnsentWork()
    {
        QFETCH(int, answer);
        QFETCH(QString, score);
        QFETCH(int, unsent);
        refusedScore();
        messages->answers = {answer};
        click(screen->sbtVerificar);
        QCOMPARE(messages->texts().size(), 1);
        QVERIFY(messages->texts().first().startsWith(kQuestion));
        QVERIFY(messages->texts().first().contains(QStringLiteral("alterações de testes não enviadas: 1")));
        QVERIFY(messages->texts().first().endsWith(QStringLiteral("antes de atualizar?")));
        // Only the answer that tries to store meets the server's refusal, so the other two must
        // bring no error.
        QCOMPARE(messages->errors.size(), answer == ModalResult::Yes ? 1 : 0);
        QCOMPARE(screen->cdsTeste->changeCount(), unsent);
        // Counted since refusedScore cleared the recorded calls. Discarding fetches the tests
        // once; going back or a refused store must not fetch them, as that would replace the typed
        // score.
        QCOMPARE(env->count(QStringLiteral("GetTeste")), answer == ModalResult::No ? 1 : 0);
        // The row is looked up by its code because the list may just have been loaded again, and
        // neither the position nor the current row is taken for granted.
        const int row = rowOf(*screen->cdsTeste, QStringLiteral("CDTESTE"), QStringLiteral("001"));
        screen->cdsTeste->setRecNo(row);
        QCOMPARE(screen->cdsTesteNRNTTESTCAND->asString(), score);
        // Nothing unsent: the refresh asks nothing.
        if (unsent == 0) {
            messages->clear();
            click(screen->sbtVerificar);
            QCOMPARE(messages->texts(), QStringList{});
        }
    }

    // ---- 4: the history in the user's words ----

    void historyNamesTestsAndSituations()
    {
        // A situation chosen with an evaluation stored, and a score changed, through the screen.
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        screen->mnuAvaliacao->trigger();
        // The choice is laid ready before the button is clicked, since the click asks for it at
        // once.
        lookups->pick(QStringLiteral("CDSITUCAND"), QStringLiteral("04"));
        click(screen->btnSituacao);
        click(screen->sbtConfirmar);
        QApplication::setActiveWindow(host.get()); // the busy indicator came and went
        screen->mnuTeste->trigger();
        // The history line expected later names test 002, so the row is found by its code and not
        // by its position.
        screen->cdsTeste->setRecNo(
            rowOf(*screen->cdsTeste, QStringLiteral("CDTESTE"), QStringLiteral("002")));
        screen->dbgTeste->focusField(QStringLiteral("NRNTTESTCAND"));
        type(QStringLiteral("6"));
        click(screen->sbtConfirmar);
        QCOMPARE(messages->all(), QStringList{});
        QCOMPARE(dbText(QStringLiteral("SELECT NRNTTESTCAND FROM TESTCAND WHERE CDCAND = '000001' AND "
                                       "CDTESTE = '002'")),
                 QStringLiteral("6"));
        // Ctrl+H goes to the widget with the focus, so the candidate page and its grid are brought
        // back first.
        screen->mnuCandidato->trigger();
        screen->dbgPadrao->setFocus();

        // Filled while the dialog is open and checked after it has closed. A failed check inside
        // the callback would leave the callback alone, before the dialog is closed.
        QStringList all, kept;
        bool widthsHold = true;
        QVERIFY(withHistory([&] { key(Qt::Key_H, Qt::ControlModifier); },
                            [&](TfrmHistorico& d) {
                                all = historyLines(d);
                                // No column narrower than what it shows.
                                const QFontMetrics fm(d.dbgHistorico->font());
                                // Each cell's text, measured in the grid's font, needs 6 pixels to
                                // spare within its column. A text 94 pixels wide thus needs a
                                // column of at least 100.
                                for (int c = 0; c < d.dbgHistorico->columnCount(); ++c)
                                    for (int r = 1; r <= d.cdsHistorico->recordCount(); ++r)
                                        widthsHold =
                                            widthsHold &&
                                            fm.horizontalAdvance(d.cdsHistorico->valueAt(r, c).toString()) +
                                                    6 <=
                                                d.dbgHistorico->column(c).width();
                                shot(QStringLiteral("row4-history-names"));
                                // Typed in lower case while the lines say "Contratado", so this
                                // also shows that the filter pays no heed to case.
                                QTest::keyClicks(d.edtFiltroHistorico, QStringLiteral("contratado"));
                                kept = historyLines(d);
                                shot(QStringLiteral("row4-history-filter-finds-a-name"));
                            }));
        // Keeps the line from the fourth cell on. The three cells before it are not compared, so
        // the expected texts begin with what was changed.
        const auto cells = [](const QString& line) { return line.section(QLatin1Char('|'), 3); };
        QStringList shown;
        for (const QString& line : all)
            shown << cells(line);
        // Either form will do: a change of the situation from Aprovado to Contratado, or a first
        // entry, where the cell for the old value is empty.
        QVERIFY2(
            shown.contains(QStringLiteral("Situação|Alteração|Situação|Aprovado (02)|Contratado (04)")) ||
                shown.contains(QStringLiteral("Situação|Inclusão|Situação||Contratado (04)")),
            qPrintable(shown.join(QLatin1Char('\n'))));
        // The score went from 7 to 6, and the test is named by its title, its code and its date in
        // day-first form, not by the code alone.
        QVERIFY2(shown.contains(QStringLiteral("Matemática (002) de 10/03/2025|Alteração|Nota|7|6")),
                 qPrintable(all.join(QLatin1Char('\n'))));
        QVERIFY(widthsHold);
        QCOMPARE(kept.size(), 1); // the filter finds a name
        QVERIFY(kept.first().contains(QStringLiteral("Contratado (04)")));
    }

    // ---- 5: the right-clicked row becomes current first ----

    void rightClickMakesTheRowCurrent()
    {
        screen->dbgPadrao->setFocus();
        // The list must start on another row, or finding row 3 current later would prove nothing.
        QCOMPARE(screen->cdsCandidato->recNo(), 1);
        DBGrid& grid = *screen->dbgPadrao;
        const QPoint at = grid.cellRect(3, 1).center();
        const QString third =
            screen->cdsCandidato->valueAt(3, screen->cdsCandidatoCDCAND->index()).toString();
        // The context menu event is sent by hand between press and release, at the same point, to
        // give the grid the order a real right-click has.
        QTest::mousePress(grid.viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &menuEvent);
        QTest::mouseRelease(grid.viewport(), Qt::RightButton, {}, at);
        QCOMPARE(screen->cdsCandidato->recNo(), 3);
        auto* menu = grid.findChild<QMenu*>(QStringLiteral("mnuContextoCandidato"));
        QVERIFY(menu && menu->isVisible());
        QString shownFor;
        // The action is triggered while the context menu is still up. The dialog's heading must
        // begin with the third row's code, which shows that the action worked on the clicked
        // candidate and not on the one current before.
        QVERIFY(withHistory([&] { screen->mnuHistorico->trigger(); },
                            [&](TfrmHistorico& d) { shownFor = d.lblCandidato->text(); }));
        menu->hide();
        QVERIFY2(shownFor.startsWith(third + QStringLiteral(" - ")), qPrintable(shownFor));
    }

    // ---- 9: the sort mark in its own space ----

    // The arrow's pixels (sorted against unsorted) lie apart from the title's letters.
    void sortMarkCoversNoLetter()
    {
        DBGrid& grid = *screen->dbgPadrao;
        const int col = grid.columnIndexOfField(QStringLiteral("DTAVALCAND"));
        const QRect title = grid.titleRect(col);
        // This local name hides the method shot(), which is why the display picture below is taken
        // with this->shot.
        const auto shot = [&] { return grid.viewport()->grab(title).toImage(); };
        // Has to be taken before the click: the mark is found later as the difference between the
        // two pictures.
        const QImage plain = shot();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, title.center());
        QCOMPARE(qrv::fw::sortIndicatorOf(grid.column(col)), QStyleOptionHeader::SortUp);
        const QImage marked = shot();
        this->shot(QStringLiteral("row9-sort-mark"));
        QCOMPARE(plain.size(), marked.size());
        QRect letters, mark;
        // The background colour is read near the top edge, in the middle of the title, and serves
        // as the measure for what counts as a letter.
        const QRgb face = plain.pixel(plain.width() / 2, 1);
        // Two pixels at the left and right edges are left out, so that the lines between titles
        // are not taken for letters.
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 2; x < plain.width() - 2; ++x) {
                // A pixel belongs to a letter when it is more than 60 grey levels darker than the
                // background: with a background of 240, that is anything below 180. The pixels are
                // joined into one bounding rectangle, as are those of the mark.
                if (qGray(plain.pixel(x, y)) < qGray(face) - 60)
                    letters |= QRect(x, y, 1, 1);
                if (plain.pixel(x, y) != marked.pixel(x, y))
                    mark |= QRect(x, y, 1, 1);
            }
        // Empty rectangles never intersect, so a title without letters or a mark that was not
        // drawn would otherwise pass the check that follows.
        QVERIFY(!letters.isEmpty());
        QVERIFY(!mark.isEmpty());
        QVERIFY2(!letters.intersects(mark), qPrintable(QStringLiteral("letters %1,%2 %3x%4, mark %5,%6 %7x%8")
                                                           .arg(letters.x())
                                                           .arg(letters.y())
                                                           .arg(letters.width())
                                                           .arg(letters.height())
                                                           .arg(mark.x())
                                                           .arg(mark.y())
                                                           .arg(mark.width())
                                                           .arg(mark.height())));
    }

    // ---- 10: the screen's accelerators whenever its window is active ----

    void screenMenuOpensAfterTheHostsMenus()
    {
        screen->dbgPadrao->setFocus();
        // Each menu is closed, and its closing waited for, before the next key: an open popup
        // takes the keys itself, and the next accelerator would not reach the window.
        for (const Qt::Key letter : {Qt::Key_A, Qt::Key_T, Qt::Key_J}) {
            key(letter, Qt::AltModifier);
            QTRY_VERIFY(QApplication::activePopupWidget());
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
        // Compared with the screen's own menu and not just for some popup, because after the
        // host's menus one of those could have opened instead.
        key(Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(screen->mnuOperacao));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }

    // ---- 12: widths and sort remembered per operator ----

    void gridLayoutsRememberedPerOperator()
    {
        DBGrid& grid = *screen->dbgPadrao;
        const int nome = grid.columnIndexOfField(QStringLiteral("NMCANDI"));
        const int layoutWidth = grid.column(nome).width();
        // The title's right edge dragged 40 pixels, then "Nome" clicked twice: descending.
        const QRect title = grid.titleRect(nome);
        // The rightmost pixel of the title, level with its centre, where a press takes hold of the
        // column's edge and not of the title for sorting.
        const QPoint edge(title.right(), title.center().y());
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, edge);
        // Built by hand so that the move carries the left button as held down, which is what makes
        // it a drag. The same shift of 40 is used for the release.
        QMouseEvent move(QEvent::MouseMove, QPointF(edge + QPoint(40, 0)),
                         grid.viewport()->mapToGlobal(QPointF(edge + QPoint(40, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &move);
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, edge + QPoint(40, 0));
        QCOMPARE(grid.column(nome).width(), layoutWidth + 40);
        // Worked out again after the drag, since the wider column has moved the title's centre 20
        // pixels to the right.
        const QPoint nomeTitle = grid.titleRect(nome).center();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, nomeTitle);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, nomeTitle);
        QVERIFY(screen->cdsCandidato->sortDescending());
        // Closed and destroyed, so that what the next screen shows must come from what was
        // remembered and not from a grid still alive.
        click(screen->sbtFechar);
        destroyScreen(screen);

        // Opens a fresh screen for the given operator, notes its layout and destroys it again. The
        // operator is set before the screen is opened, since the layout is looked up under that
        // name. Plain values are returned because the grid they come from is gone by then.
        const auto reopened = [&](const QString& op) {
            qrv::fw::Session::instance().setOperator(op);
            resetUnits();
            openScreen();
            DBGrid& g = *screen->dbgPadrao;
            const int width = g.column(g.columnIndexOfField(QStringLiteral("NMCANDI"))).width();
            const bool sortedDown =
                screen->cdsCandidato->sortField() == screen->cdsCandidatoNMCANDI->index() &&
                screen->cdsCandidato->sortDescending();
            // Shown by name, descending.
            bool descending = true;
            const int nm = screen->cdsCandidatoNMCANDI->index();
            // Stops one short of the last record, as each is compared with the one after it. The
            // names are folded first, so the letters' case does not decide the order. This checks
            // the rows themselves, not just the sort flag.
            for (int r = 1; r < screen->cdsCandidato->recordCount(); ++r)
                descending = descending &&
                             qrv::core::foldText(screen->cdsCandidato->valueAt(r, nm).toString()) >=
                                 qrv::core::foldText(screen->cdsCandidato->valueAt(r + 1, nm).toString());
            destroyScreen(screen);
            return std::tuple{width, sortedDown, descending};
        };
        // Kept before the first change of operator, as the code is needed again at the end.
        const QString operatorCode = qrv::fw::Operador();
        const auto [width, sortedDown, first] = reopened(operatorCode);
        QCOMPARE(width, layoutWidth + 40);
        QVERIFY(sortedDown);
        QVERIFY(first);
        const auto [otherWidth, otherSorted, otherFirst] = reopened(QStringLiteral("OUTRO"));
        Q_UNUSED(otherFirst);
        QCOMPARE(otherWidth, layoutWidth); // another operator: the layout's
        QVERIFY(!otherSorted);
        // The operator is put back and a screen opened again, so cleanup finds the same state as
        // after any other test.
        qrv::fw::Session::instance().setOperator(operatorCode);
        openScreen();
    }

    // ---- 13: nothing clipped at any scale (this program also runs at 150 % and 200 %) ----

    void nothingClipped()
    {
        // Misfits are gathered over the whole window and reported together, so one run names each
        // clipped text and the room it had.
        QStringList clipped;
        // Measures the text on one line in its own font. A text exactly as wide as its room still
        // fits.
        const auto fits = [&](const QString& what, const QString& text, const QFont& font, int room) {
            if (QFontMetrics(font).horizontalAdvance(text) > room)
                clipped << QStringLiteral("%1 \"%2\" in %3").arg(what, text).arg(room);
        };
        for (DBGrid* grid : {screen->dbgPadrao, screen->dbgTeste, screen->dbgAvaliacao})
            for (const qrv::fw::Caption& c : qrv::fw::titleCaptions(*grid))
                fits(grid->objectName(), c.text, c.font, c.width);
        // isVisibleTo asks whether a label would show if its window did, which leaves out labels
        // on pages now hidden. Labels that wrap are left out as well, since their text may take
        // several lines.
        for (QWidget* top : {static_cast<QWidget*>(screen), static_cast<QWidget*>(host->statusBar())}) {
            for (QLabel* l : top->findChildren<QLabel*>())
                if (l->isVisibleTo(top) && !l->wordWrap() && !l->text().isEmpty())
                    fits(l->objectName(), l->text(), l->font(), l->contentsRect().width());
        }
        // 16 pixels of the box's width are set aside, so the title has to fit in what remains.
        for (QGroupBox* g : screen->findChildren<QGroupBox*>())
            fits(g->objectName(), g->title(), g->font(), g->width() - 16);
        // The "&" marks the accelerator and is not drawn, so it is removed before measuring; 8
        // pixels of each tab are kept free.
        for (QTabBar* bar : screen->findChildren<QTabBar*>())
            for (int i = 0; i < bar->count(); ++i)
                fits(QStringLiteral("tab"), QString(bar->tabText(i)).remove(QLatin1Char('&')), bar->font(),
                     bar->tabRect(i).width() - 8);
        for (QMenuBar* bar : {screen->menuBar(), host->menuBar()})
            for (QAction* a : bar->actions())
                fits(QStringLiteral("menu"), QString(a->text()).remove(QLatin1Char('&')), bar->font(),
                     bar->actionGeometry(a).width());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        screen->mnuTeste->trigger();
        shot(QStringLiteral("row13-test-page"));
    }

    // ---- 13: what a screen reader gets ----

    void everyFocusableControlHasANameAndRole()
    {
        QCOMPARE(unnamedFocusables(screen), QStringList{});
        // The dialog exists only while withHistory runs, so its findings are taken inside and
        // compared after it has closed.
        QStringList inHistory;
        QVERIFY(withHistory([&] { screen->mnuHistorico->trigger(); },
                            [&](TfrmHistorico& d) { inHistory = unnamedFocusables(&d); }));
        QCOMPARE(inHistory, QStringList{});
        QStringList inFilter;
        // An empty list would also result if the filter dialog never opened, so its appearance is
        // checked separately.
        bool filterShown = false;
        qrv::test::whenModal(QStringLiteral("frmFiltroTeste"), [&](QWidget* d) {
            filterShown = true;
            inFilter = unnamedFocusables(d);
            d->close();
        });
        click(screen->sbtFiltrar);
        QVERIFY(filterShown);
        QVERIFY2(inFilter.isEmpty(), qPrintable(inFilter.join(QStringLiteral("; "))));
        // Glyph buttons by their hints; grids by their pages, as tables.
        for (auto* b : screen->panMenu->findChildren<qrv::fw::TButtonFlat*>())
            QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), b->toolTip());
        // A grid has no caption of its own, so the expected name is that of the page it stands on.
        const std::pair<DBGrid*, QString> grids[] = {{screen->dbgPadrao, QStringLiteral("Candidato")},
                                                     {screen->dbgTeste, QStringLiteral("Teste")},
                                                     {screen->dbgAvaliacao, QStringLiteral("Avaliação")}};
        for (const auto& [grid, page] : grids) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid);
            QCOMPARE(a->text(QAccessible::Name), page);
            QCOMPARE(a->role(), QAccessible::Table);
        }
    }

    // ---- the server's order among equal names ----

    // More ties than a short insertion sort covers: sorting by "Nome" keeps them in the order the
    // server sent, ascending and descending.
    void sortKeepsTheServersOrderAmongEqualNames()
    {
        // Both statements are built as one insert with many rows, the comma going before each row
        // but the first. The codes run from 900000 to 900039: for i = 7, a 9 followed by 00007.
        // Each new candidate also gets one result for test 001.
        QString sql = QStringLiteral("INSERT INTO CANDIDATO (CDCAND, NMCANDI) VALUES ");
        QString tests = QStringLiteral("INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, "
                                       "NRNTTESTCAND, CDOPERADOR) VALUES ");
        for (int i = 0; i < 40; ++i) {
            const QString code = QStringLiteral("9%1").arg(i, 5, 10, QLatin1Char('0'));
            sql += QStringLiteral("%1('%2', 'Mesmo Nome')").arg(i ? QStringLiteral(",") : QString(), code);
            tests += QStringLiteral("%1('01', '%2', '001', '2025-01-01', '5', 'TESTE')")
                         .arg(i ? QStringLiteral(",") : QString(), code);
        }
        QVERIFY(env->server.exec(sql));
        QVERIFY(env->server.exec(tests));
        // The list from init was fetched before these rows existed, so it has to be loaded again.
        loadCandidates(*screen);
        const int codeField = screen->cdsCandidatoCDCAND->index();
        const auto tiedCodes = [&] {
            QStringList codes;
            for (int r = 1; r <= screen->cdsCandidato->recordCount(); ++r)
                if (screen->cdsCandidato->valueAt(r, screen->cdsCandidatoNMCANDI->index()).toString() ==
                    QLatin1String("Mesmo Nome"))
                    codes << screen->cdsCandidato->valueAt(r, codeField).toString();
            return codes;
        };
        // The order in which the server sent them is taken as the measure, before any sorting; no
        // order by code is assumed.
        const QStringList served = tiedCodes();
        // With fewer than all 40 in the list, the comparisons below would say less than they seem
        // to.
        QCOMPARE(served.size(), 40);
        DBGrid& grid = *screen->dbgPadrao;
        const QPoint nome = grid.titleRect(grid.columnIndexOfField(QStringLiteral("NMCANDI"))).center();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, nome);
        QCOMPARE(tiedCodes(), served);
        // The second click turns the order around, but not among equals: a descending sort made by
        // reversing the ascending one would bring the 40 codes back to front and fail here.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, nome);
        QVERIFY(screen->cdsCandidato->sortDescending());
        QCOMPARE(tiedCodes(), served);
    }
};

QTEST_MAIN(TestRecruiterDay)
#include "test_recruiter_day.moc"
