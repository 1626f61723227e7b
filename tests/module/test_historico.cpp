// "Histórico do candidato" on the evaluation screen against a real server: the changes made
// through the screen and the service come back in the dialog with the screen's titles and
// formats; the filter box; the empty history; Ctrl+H and the context-menu entry, off while a list
// is being edited; a refused call reaching the error display.
#include "test_screen_fixture.h"

#include "module/frm_historico.h"

#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

using namespace screen_test;
using qrv::core::ClientDataSet;

namespace {

// The dialog's lines as "cell|cell|...", first to last.
QStringList linesOf(const TfrmHistorico& dialog)
{
    const ClientDataSet& ds = *dialog.cdsHistorico;
    QStringList out;
    // Rows count from 1 and columns from 0. The cells are, from 0: time, operator code, operator
    // name, what was changed, operation, field title, old value, new value. The tests below pick
    // cells by these positions.
    for (int r = 1; r <= ds.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ds.fieldCount(); ++c)
            cells << ds.valueAt(r, c).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Opens the history with `open`, hands the dialog to `look` and closes it; false when no dialog
// came within `attempts` ticks of 10 ms.
bool withHistory(const std::function<void()>& open, const std::function<void(TfrmHistorico&)>& look,
                 int attempts = 500)
{
    bool shown = false;
    // Armed before open() runs, because a modal dialog can hold open() until it is closed, and it
    // is this callback that closes it.
    whenModal(
        QStringLiteral("frmHistorico"),
        [&](QWidget* w) {
            shown = true;
            // A failed QVERIFY or QCOMPARE inside look returns from look alone, so the dialog is
            // still closed afterwards and open() can return.
            look(*qobject_cast<TfrmHistorico*>(w));
            w->close();
        },
        attempts);
    open();
    // An absent dialog can only be shown by waiting. With 20 attempts this waits 20 * 10 + 100 =
    // 300 ms, longer than the 200 ms of ticks, so a late dialog still counts. With the default 500
    // nothing is added: the dialog is expected to have come and gone within open().
    QTest::qWait(attempts == 500 ? 0 : attempts * 10 + 100);
    return shown;
}

} // namespace

// Each test function, and each data row of one, runs between init() and cleanup() with an
// Environment of its own. The exact line counts depend on that: the filter test inserts the same
// three audit rows for each data row and still expects three lines.
class TestHistorico : public ModuleTest {
    Q_OBJECT

    std::unique_ptr<Environment> envp;
    // Made in init() and handed to destroyScreen() in cleanup(), so the pointer is good only
    // within a test function.
    TfrmAvaliacao* screen = nullptr;

    // The tests that send Ctrl+H need this first, as Qt matches a shortcut against the active
    // window. A failed check here is recorded but returns only from this helper, not from the
    // calling test.
    void showActive()
    {
        screen->Show();
        QApplication::setActiveWindow(screen);
        QVERIFY(QTest::qWaitForWindowActive(screen));
    }

private slots:
    void initTestCase()
    {
        // UTC-3 without a zone database: the audit times are stored in UTC and shown local.
        qputenv("TZ", "BRT3");
        // Makes the C library take up the new TZ. In this notation the number is what is added to
        // local time to get UTC, so a stored 03:04:05 is shown as 00:04:05.
        tzset();
    }

    // The order matters: the server and session come first, then the units are reset, and only
    // then is the screen created and filled with candidates.
    void init()
    {
        envp = std::make_unique<Environment>();
        QVERIFY2(envp->setUp(), qPrintable(envp->server.errorString()));
        resetUnits();
        screen = createScreen();
        loadCandidates(*screen);
    }

    // Undoes init() backwards: the screen goes before the connection it uses, and the connection
    // is closed before the Environment that owns the server is destroyed.
    void cleanup()
    {
        destroyScreen(screen);
        resetUnits();
        qrv::fw::DtmDBGeral::close();
        envp.reset();
    }

    // A grade changed on the test page and a situation set through the service, plus an
    // evaluation recorded earlier, come back newest first with the screen's titles and formats.
    void showsTheChangesWithTheScreensTitlesAndFormats()
    {
        // One audit row with several fields in its new value, which the dialog splits into one
        // line per field. The company and candidate codes get no line, so this row gives three:
        // date, qualification and comments. The escaped line break in the comment is there to
        // check that it is shown as a space.
        QVERIFY(envp->server.exec(QStringLiteral(
            "INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMTABELA, TPOPERACAO, DSCHAVE, DSVALORANTIGO,"
            " DSVALORNOVO, CDEMPRESA, CDCAND) VALUES ('2025-01-02 03:04:05', 'TESTE', 'AVALCAND', 'I',"
            " '{\"CDEMPRESA\":\"01\",\"CDCAND\":\"000001\",\"DTAVALCAND\":\"2025-03-15\"}', NULL,"
            " '{\"CDEMPRESA\":\"01\",\"CDCAND\":\"000001\",\"DTAVALCAND\":\"2025-03-15\","
            "\"DSGRAUQUACAN\":\"Apto com ressalvas\",\"DSOBSAVACAND\":\"Rever\\nmatemática.\"}', '01', "
            "'000001')")));
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        screen->mnuTeste->trigger();
        screen->sbtAlterar->click(); // the first result: test 001 of 10/03/2025, grade 8,5
        screen->cdsTesteNRNTTESTCAND->setAsString(QStringLiteral("9,5"));
        screen->sbtConfirmar->click();
        // No pending change means the confirmation went through, so a grade line missing from the
        // history later would be the history's doing.
        QCOMPARE(screen->cdsTeste->changeCount(), 0);
        // Done after the grade change, so this is the newest entry and must be the first line. It
        // goes through the service and not the page, to show that the history does not depend on
        // the screen having made the change.
        qrv::module::service::SetSituCand(*screen->netAvaliacao, QStringLiteral("000001"),
                                          Cli_QRV00301::stCdEmpresa, QStringLiteral("03"));
        screen->mnuCandidato->trigger();
        envp->server.clearRecordedCalls();

        // Only the date of the newest line is compared, since its time of day depends on when the
        // test runs.
        const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        QStringList lines;
        QString candidate, emptyLine;
        QVERIFY(withHistory([&] { screen->mnuHistorico->trigger(); },
                            [&](TfrmHistorico& d) {
                                lines = linesOf(d);
                                candidate = d.lblCandidato->text();
                                // The label's text counts only while it is visible; a hidden label
                                // is read as no message.
                                emptyLine =
                                    d.lblSemHistorico->isVisible() ? d.lblSemHistorico->text() : QString();
                                QCOMPARE(d.windowTitle(), QStringLiteral("Histórico do candidato"));
                                QVERIFY(d.dbgHistorico->isReadOnly());
                            }));
        QCOMPARE(candidate, QStringLiteral("000001 - Ana Paula Souza"));
        QCOMPARE(emptyLine, QString());
        // One line for the situation, one for the grade and three for the inserted evaluation.
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].startsWith(today + QLatin1Char(' ')), qPrintable(lines[0]));
        // Drops the first cell, the time, which cannot be known beforehand for changes made during
        // the test.
        const auto tail = [](const QString& line) { return line.section(QLatin1Char('|'), 1); };
        QCOMPARE(tail(lines[0]), QStringLiteral("TESTE|Operador de Teste|Situação|Alteração|Situação|02|03"));
        QCOMPARE(tail(lines[1]),
                 QStringLiteral("TESTE|Operador de Teste|Teste 001 de 10/03/2025|Alteração|Nota|8,5|9,5"));
        // An inclusion has no old value, so the cell before the last is empty and two separators
        // meet.
        QCOMPARE(lines.mid(2),
                 (QStringList{
                     "02/01/2025 00:04:05|TESTE|Operador de Teste|Avaliação de 15/03/2025|Inclusão|"
                     "Data||15/03/2025",
                     "02/01/2025 00:04:05|TESTE|Operador de Teste|Avaliação de 15/03/2025|Inclusão|"
                     "Qualificação||Apto com ressalvas",
                     "02/01/2025 00:04:05|TESTE|Operador de Teste|Avaliação de 15/03/2025|Inclusão|"
                     "Comentários||Rever matemática.",
                 }));

        // One call, company by reference and the current candidate by value.
        const auto calls = envp->server.recordedCalls(QStringLiteral("GetHistorico"));
        // Must hold before calls[0] is read, and also shows that opening the dialog asks the
        // server once.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].text(0), QStringLiteral("01"));
        QVERIFY(calls[0].byRef(0));
        QCOMPARE(calls[0].text(1), QStringLiteral("000001"));
        QVERIFY(!calls[0].byRef(1));
    }

    void filterKeepsTheLinesHoldingTheText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("fields"); // the Campo cell of each line kept
        QTest::addColumn<QString>("emptyLine");
        // The rows inserted by the test are dated 4, 3 and 2 January in this order, so the
        // expected titles run newest first.
        QTest::newRow("nothing typed") << "" << QStringList{"Situação", "Nota", "Qualificação"} << "";
        QTest::newRow("a field title, other case") << "NOTA" << QStringList{"Nota"} << "";
        QTest::newRow("accents ignored") << "situacao" << QStringList{"Situação"} << "";
        QTest::newRow("a value") << "ressalvas" << QStringList{"Qualificação"} << "";
        // No field value of the inserted rows holds this date. It matches through the cell that
        // names the changed record, "Avaliação de 15/03/2025", so the filter has to search that
        // cell too.
        QTest::newRow("a date as shown") << "15/03/2025" << QStringList{"Qualificação"} << "";
        // Two of the inserted rows are updates and one is an inclusion, so two lines stay.
        QTest::newRow("the operation") << "alteração" << QStringList{"Situação", "Nota"} << "";
        QTest::newRow("nothing matches") << "zebra" << QStringList{} << "Nenhuma linha contém \"zebra\".";
    }
    void filterKeepsTheLinesHoldingTheText()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, fields);
        QFETCH(QString, emptyLine);
        // Each row changes a single field, so it gives exactly one line and the field title is
        // enough to identify it. They are inserted oldest first, the reverse of the order expected
        // in the dialog.
        QVERIFY(envp->server.exec(QStringLiteral(
            "INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMTABELA, TPOPERACAO, DSCHAVE, DSVALORANTIGO,"
            " DSVALORNOVO, CDEMPRESA, CDCAND) VALUES"
            " ('2025-01-02 10:00:00', 'TESTE', 'AVALCAND', 'I',"
            " '{\"CDEMPRESA\":\"01\",\"CDCAND\":\"000001\",\"DTAVALCAND\":\"2025-03-15\"}', NULL, "
            "'{\"DSGRAUQUACAN\":\"Apto com ressalvas\"}', '01', '000001'),"
            " ('2025-01-03 10:00:00', 'TESTE', 'TESTCAND', 'U',"
            " '{\"CDEMPRESA\":\"01\",\"CDCAND\":\"000001\",\"CDTESTE\":\"001\",\"DTTESTCAND\":\"2025-03-10\"}"
            "',"
            " '{\"NRNTTESTCAND\":\"8\"}', '{\"NRNTTESTCAND\":\"8,5\"}', '01', '000001'),"
            " ('2025-01-04 10:00:00', 'TESTE', 'SITUACAOCAND', 'U', "
            "'{\"CDEMPRESA\":\"01\",\"CDCAND\":\"000001\"}',"
            " '{\"CDSITUCAND\":\"01\"}', '{\"CDSITUCAND\":\"02\"}', '01', '000001')")));
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        QStringList kept, all;
        QString line;
        QVERIFY(withHistory([&] { screen->mnuHistorico->trigger(); },
                            [&](TfrmHistorico& d) {
                                // Qt Test types ASCII only; other text goes in as a paste would.
                                bool ascii = true;
                                for (const QChar c : typed)
                                    ascii = ascii && c.unicode() < 0x80;
                                // An empty text counts as ASCII and types nothing, so the first
                                // data row checks the unfiltered list.
                                if (ascii)
                                    QTest::keyClicks(d.edtFiltroHistorico, typed);
                                else
                                    d.edtFiltroHistorico->insert(typed);
                                // Cell 5 is the field title. The lines are read at once, without
                                // waiting, so the filter has to act as soon as the text changes.
                                for (const QString& l : linesOf(d))
                                    kept << l.section(QLatin1Char('|'), 5, 5);
                                line = d.lblSemHistorico->isVisible() ? d.lblSemHistorico->text() : QString();
                                d.edtFiltroHistorico->clear(); // every line again
                                all = linesOf(d);
                            }));
        QCOMPARE(kept, fields);
        QCOMPARE(line, emptyLine);
        QCOMPARE(all.size(), 3);
    }

    // Ctrl+H on the screen, on any page: candidate 000003 has no changes, and the dialog says so.
    void ctrlHOpensItAndAnEmptyHistorySaysSo_data()
    {
        QTest::addColumn<bool>("onTestPage");
        QTest::newRow("candidate grid") << false;
        QTest::newRow("test page") << true;
    }
    void ctrlHOpensItAndAnEmptyHistorySaysSo()
    {
        QFETCH(bool, onTestPage);
        QVERIFY(goToCandidate(*screen, QStringLiteral("000003")));
        showActive();
        QWidget* target = screen->dbgPadrao;
        if (onTestPage) {
            screen->mnuTeste->trigger();
            target = screen->dbgTeste;
        }
        // The key goes to the widget that has the focus, as it would for a user, so the shortcut
        // is tried from each of the two grids.
        target->setFocus();
        QString line;
        // These starting values would fail the checks below, so the checks pass only if the
        // callback really read the dialog.
        int rows = -1;
        bool filterOn = true;
        QVERIFY(withHistory([&] { QTest::keyClick(target, Qt::Key_H, Qt::ControlModifier); },
                            [&](TfrmHistorico& d) {
                                rows = d.cdsHistorico->recordCount();
                                line = d.lblSemHistorico->isVisible() ? d.lblSemHistorico->text() : QString();
                                filterOn = d.edtFiltroHistorico->isEnabled();
                            }));
        QCOMPARE(rows, 0);
        QCOMPARE(line, QStringLiteral("Nenhuma alteração registrada para este candidato."));
        // With no lines there is nothing to filter, so the box must be off.
        QVERIFY(!filterOn);
    }

    void notWhileAListIsEdited_data()
    {
        QTest::addColumn<bool>("evaluations");
        QTest::newRow("a test result") << false;
        QTest::newRow("an evaluation") << true;
    }
    void notWhileAListIsEdited()
    {
        QFETCH(bool, evaluations);
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        showActive();
        (evaluations ? screen->mnuAvaliacao : screen->mnuTeste)->trigger();
        screen->sbtAlterar->click();
        qrv::fw::DBGrid* grid = evaluations ? screen->dbgAvaliacao : screen->dbgTeste;
        grid->setFocus();
        // Cleared after the edit has begun, so the check for GetHistorico below covers just the
        // two attempts that follow.
        envp->server.clearRecordedCalls();
        // The shortcut and the action are tried separately, because triggering the action from
        // code does not pass through the keyboard.
        QVERIFY(!withHistory([&] { QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier); },
                             [](TfrmHistorico&) {}, 20));
        QVERIFY(!withHistory([&] { screen->mnuHistorico->trigger(); }, [](TfrmHistorico&) {}, 20));
        QVERIFY(envp->server.recordedCalls(QStringLiteral("GetHistorico")).isEmpty());
        // Neither attempt may post or cancel the edit in progress.
        QVERIFY((evaluations ? screen->cdsAvaliacao : screen->cdsTeste)->isEditing());
    }

    // A right click on the candidate grid shows the entry; it opens the history of that candidate.
    void contextMenuEntryOfTheCandidateGrid()
    {
        QVERIFY(goToCandidate(*screen, QStringLiteral("000002")));
        showActive();
        QMenu* menu = screen->candidateContextMenu();
        QCOMPARE(screen->candidateContextMenu(), menu); // made once
        // The cell is taken from the current record's row, so the right click lands on the
        // candidate already selected.
        const QRect cell = screen->dbgPadrao->cellRect(screen->cdsCandidato->recNo(), 1);
        // The event needs the position twice: relative to the viewport that receives it, and on
        // the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                                screen->dbgPadrao->viewport()->mapToGlobal(cell.center()));
        // This call has to return with the menu still open, because the steps below look at the
        // menu and choose from it.
        QApplication::sendEvent(screen->dbgPadrao->viewport(), &event);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menu->actions().contains(screen->mnuHistorico));
        QCOMPARE(screen->mnuHistorico->text(), QStringLiteral("&Histórico do candidato"));
        QVERIFY(screen->mnuHistorico->isEnabled());
        QString candidate;
        QVERIFY(withHistory(
            [&] {
                // Chooses the entry by keyboard in the open menu instead of triggering the action,
                // so the menu's own handling is tested, including that it closes afterwards.
                menu->setActiveAction(screen->mnuHistorico);
                QTest::keyClick(menu, Qt::Key_Return);
            },
            [&](TfrmHistorico& d) { candidate = d.lblCandidato->text(); }));
        QCOMPARE(candidate, QStringLiteral("000002 - Bruno Carvalho Lima"));
        QVERIFY(!menu->isVisible());
    }

    // The server refuses a company that is not the operator's: its text reaches the error display,
    // and no dialog opens.
    void aRefusedCallShowsTheServersText()
    {
        // Has to exist before the refused call, to catch the message it causes.
        Messages messages;
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        // Changed only after the candidate has been selected under the operator's own company, so
        // that the history request is the one refused.
        Cli_QRV00301::stCdEmpresa = QStringLiteral("03");
        QVERIFY(!withHistory([&] { screen->mnuHistorico->trigger(); }, [](TfrmHistorico&) {}, 20));
        QCOMPARE(messages.errors, QStringList{QStringLiteral("Acesso negado à empresa 03.")});
    }
};

// Supplies main() with an application object. The moc output is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestHistorico)
#include "test_historico.moc"
