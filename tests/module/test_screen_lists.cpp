// The evaluation screen's lists against a real server: export of the list in view (Ctrl+E and
// each grid's context menu), the row count in the bottom bar, sorting the candidate list by its
// titles (held across reloads) and type-ahead on the candidates' names.
#include "test_screen_fixture.h"

#include "sheet_reader.h"
#include "xlsx_workbook.h"

#include "framework/dialogs/list_export.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_count_label.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_title_sort.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QScreen>
#include <QTemporaryDir>

using namespace screen_test;

namespace {
enum class Page { Candidato, Teste, Avaliacao };
}
Q_DECLARE_METATYPE(Page)

class TestScreenLists : public ModuleTest {
    Q_OBJECT

    std::unique_ptr<Environment> envp;
    std::unique_ptr<Messages> messages;
    TfrmAvaliacao* screen = nullptr;

    qrv::fw::TTabSheet* pageOf(Page p) const
    {
        return p == Page::Teste       ? screen->tshTeste
               : p == Page::Avaliacao ? screen->tshAvaliacao
                                      : screen->tshPadrao;
    }
    void showPage(Page p)
    {
        QAction* entry = p == Page::Teste       ? screen->mnuTeste
                         : p == Page::Avaliacao ? screen->mnuAvaliacao
                                                : screen->mnuCandidato;
        entry->trigger();
        QCOMPARE(screen->pgcPadrao->activePage(), pageOf(p));
    }
    qrv::fw::DBGrid* gridOf(Page p) const
    {
        return p == Page::Teste       ? screen->dbgTeste
               : p == Page::Avaliacao ? screen->dbgAvaliacao
                                      : screen->dbgPadrao;
    }
    void activate()
    {
        screen->Show();
        QApplication::setActiveWindow(screen);
        screen->dbgPadrao->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(screen));
    }
    QString candidateCodes() const
    {
        QStringList out;
        const int col = screen->cdsCandidatoCDCAND->index();
        for (int r = 1; r <= screen->cdsCandidato->recordCount(); ++r)
            out << screen->cdsCandidato->valueAt(r, col).toString();
        return out.join(u' ');
    }
    QString currentCandidate() const { return screen->cdsCandidatoCDCAND->asString(); }
    void clickTitle(qrv::fw::DBGrid* grid, const QString& field)
    {
        const QRect title = grid->titleRect(grid->columnIndexOfField(field));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, title.center());
    }
    // Answers dlgExportar with a file name typed in a folder.
    static void answerSaveDialog(const QString& folder, const QString& name)
    {
        whenModal(QStringLiteral("dlgExportar"), [folder, name](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            dlg->setDirectory(folder);
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }

private slots:
    void init()
    {
        envp = std::make_unique<Environment>();
        messages = std::make_unique<Messages>();
        QVERIFY2(envp->setUp(), qPrintable(envp->server.errorString()));
        resetUnits();
        screen = createScreen();
        loadCandidates(*screen);
        envp->server.clearRecordedCalls();
    }

    void cleanup()
    {
        destroyScreen(screen);
        messages.reset();
        resetUnits();
        qrv::fw::DtmDBGeral::close();
        envp.reset();
    }

    // ---- counts ----

    void theBottomBarCountsTheListInView_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("text");
        QTest::newRow("candidates") << Page::Candidato << "000001"
                                    << "6 candidatos";
        QTest::newRow("tests") << Page::Teste << "000001"
                               << "3 testes";
        QTest::newRow("one test") << Page::Teste << "000002"
                                  << "1 teste";
        QTest::newRow("no test") << Page::Teste << "000003"
                                 << "0 testes";
        QTest::newRow("evaluations") << Page::Avaliacao << "000001"
                                     << "2 avaliações";
        QTest::newRow("one evaluation") << Page::Avaliacao << "000002"
                                        << "1 avaliação";
    }
    void theBottomBarCountsTheListInView()
    {
        QFETCH(Page, page);
        QFETCH(QString, candidate);
        QFETCH(QString, text);
        auto* label = screen->findChild<qrv::fw::DBCountLabel*>(QStringLiteral("lblContagem"));
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), screen->panNavigator);
        QVERIFY(goToCandidate(*screen, candidate));
        showPage(page);
        QCOMPARE(label->text(), text);
    }

    void theCountFollowsAnInsertedTestResult()
    {
        QVERIFY(goToCandidate(*screen, QStringLiteral("000002")));
        showPage(Page::Teste);
        screen->sbtIncluir->click();
        QCOMPARE(screen->lblContagem->text(), QStringLiteral("2 testes"));
        messages->answers.push_back(qrv::fw::ModalResult::Yes);
        screen->sbtCancelar->click();
        QCOMPARE(screen->lblContagem->text(), QStringLiteral("1 teste"));
        showPage(Page::Candidato);
        QCOMPARE(screen->lblContagem->text(), QStringLiteral("6 candidatos"));
    }

    // ---- export ----

    // Ctrl+E writes the grid of the page in view as it shows it; a detail list leads with its
    // candidate's code and name.
    void ctrlEExportsTheListInView_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("row"); // one of the rows written
        QTest::newRow("candidates to csv")
            << Page::Candidato << "candidatos.csv"
            << QStringList{"Código", "Nome", "Última Avaliação", "Situação", "Qualificação"}
            << QStringList{"000001", "Ana Paula Souza", "05/04/2025", "Aprovado", "Apto"};
        QTest::newRow("tests to xlsx")
            << Page::Teste << "testes.xlsx"
            << QStringList{"Candidato", "Nome do Candidato", "Código",       "Descrição", "Data",
                           "Nota",      "Situação",          "Qualificação", "Operador"}
            << QStringList{"000001", "Ana Paula Souza", "002",     "Matemática",       "10/03/2025",
                           "7",      "Em Análise",      "Regular", "Operador de Teste"};
        QTest::newRow("evaluations to csv")
            << Page::Avaliacao << "avaliacoes.csv"
            << QStringList{"Candidato", "Nome do Candidato", "Data", "Qualificação"}
            << QStringList{"000001", "Ana Paula Souza", "15/03/2025", "Apto com ressalvas"};
    }
    void ctrlEExportsTheListInView()
    {
        QFETCH(Page, page);
        QFETCH(QString, name);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, row);
        QTemporaryDir dir;
        activate();
        showPage(page);
        gridOf(page)->setFocus();
        answerSaveDialog(dir.path(), name);
        QTest::keyClick(gridOf(page), Qt::Key_E, Qt::ControlModifier);
        const QString file = dir.filePath(name);
        QTRY_VERIFY(QFile::exists(file));
        const QList<QStringList> rows = name.endsWith(QLatin1String(".xlsx"))
                                            ? qrv::test::readWorkbook(file).shown()
                                            : sheet_reader::csvRows(file);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first(), titles);
        QCOMPARE(rows.size(), gridOf(page)->dataSet()->recordCount() + 1);
        QVERIFY2(rows.contains(row), qPrintable(rows.value(1).join(u'|')));
        QVERIFY(envp->server.recordedCalls().isEmpty()); // written from what is shown: no call
    }

    // A right-click on each grid offers "Exportar lista..."; the candidate grid's menu is the
    // screen's candidate menu.
    void everyGridHasTheExportInItsContextMenu_data()
    {
        QTest::addColumn<Page>("page");
        QTest::newRow("candidates") << Page::Candidato;
        QTest::newRow("tests") << Page::Teste;
        QTest::newRow("evaluations") << Page::Avaliacao;
    }
    void everyGridHasTheExportInItsContextMenu()
    {
        QFETCH(Page, page);
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        activate();
        showPage(page);
        qrv::fw::DBGrid* grid = gridOf(page);
        const QPoint at = grid->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* exportEntry = screen->findChild<QAction*>(QStringLiteral("mnuExportar"));
        QVERIFY(exportEntry);
        QCOMPARE(exportEntry->text(), QStringLiteral("&Exportar lista..."));
        QVERIFY(menu->actions().contains(exportEntry));
        if (page == Page::Candidato)
            QCOMPARE(menu, screen->candidateContextMenu());
        menu->close();
        // The entry and its shortcut leave the screen's own commands as they were.
        QVERIFY(!screen->sbtImprimir->isEnabled());
        QVERIFY(!screen->mnuListagem->isEnabled());
        QVERIFY(!screen->mnuConfigImpressora->isEnabled());
    }

    // ---- sorting ----

    void titlesSortTheCandidateListAndTheOrderHoldsAcrossReloads()
    {
        QCOMPARE(candidateCodes(), QStringLiteral("000001 000002 000003 000004 000005 000006"));
        activate();
        clickTitle(screen->dbgPadrao, QStringLiteral("NMCANDI"));
        clickTitle(screen->dbgPadrao, QStringLiteral("NMCANDI"));
        QCOMPARE(candidateCodes(), QStringLiteral("000006 000005 000004 000003 000002 000001"));
        const auto& nome =
            screen->dbgPadrao->column(screen->dbgPadrao->columnIndexOfField(QStringLiteral("NMCANDI")));
        QCOMPARE(qrv::fw::sortIndicatorOf(nome), QStyleOptionHeader::SortDown);
        QCOMPARE(currentCandidate(), QStringLiteral("000001")); // still the same candidate
        QVERIFY(envp->server.recordedCalls().isEmpty());        // so no detail load

        // Deleting 000002's only test result reloads the list at the record number in the order
        // shown: the fifth row here is 000002 (in the server's order it would be 000005).
        QVERIFY(goToCandidate(*screen, QStringLiteral("000002")));
        QCOMPARE(screen->cdsCandidato->recNo(), 5);
        showPage(Page::Teste);
        QCOMPARE(screen->cdsTeste->recordCount(), 1);
        screen->cdsTeste->deleteRecord();
        QCOMPARE(Cli_QRV00300::Indice, 5);
        QCOMPARE(candidateCodes(), QStringLiteral("000006 000005 000004 000003 000002 000001"));
        QCOMPARE(screen->cdsCandidato->recNo(), 5);
        QCOMPARE(currentCandidate(), QStringLiteral("000002"));
        QVERIFY(screen->cdsCandidatoNMSITUCAND->asString().isEmpty()); // the list was reloaded

        // A new packet (the refresh) comes sorted too; the third click brings the server's order.
        loadCandidates(*screen);
        QCOMPARE(candidateCodes(), QStringLiteral("000006 000005 000004 000003 000002 000001"));
        QCOMPARE(currentCandidate(), QStringLiteral("000006"));
        QCOMPARE(screen->cdsTeste->recordCount(), 0); // the first shown candidate's details
        showPage(Page::Candidato);
        clickTitle(screen->dbgPadrao, QStringLiteral("NMCANDI"));
        QCOMPARE(candidateCodes(), QStringLiteral("000001 000002 000003 000004 000005 000006"));
        QCOMPARE(qrv::fw::sortIndicatorOf(nome), QStyleOptionHeader::None);
    }

    void theDetailListsKeepTheServersOrder_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("tests") << Page::Teste << "NMTESTE";
        QTest::newRow("evaluations") << Page::Avaliacao << "DSGRAUQUACAN";
    }
    void theDetailListsKeepTheServersOrder()
    {
        QFETCH(Page, page);
        QFETCH(QString, field);
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        activate();
        showPage(page);
        qrv::core::ClientDataSet* ds = gridOf(page)->dataSet();
        const int col = ds->fieldByName(field).index();
        QStringList before;
        for (int r = 1; r <= ds->recordCount(); ++r)
            before << ds->valueAt(r, col).toString();
        clickTitle(gridOf(page), field);
        QStringList after;
        for (int r = 1; r <= ds->recordCount(); ++r)
            after << ds->valueAt(r, col).toString();
        QCOMPARE(after, before);
        QCOMPARE(ds->sortField(), -1);
    }

    // ---- type-ahead ----

    void typingANameMovesToItsCandidate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<int>("tests"); // the details that came with the move
        QTest::newRow("start of a name") << "dan"
                                         << "000004" << 2;
        QTest::newRow("accent and case ignored") << "FAB"
                                                 << "000006" << 0;
        QTest::newRow("nothing starts so: stays") << "xyz"
                                                  << "000001" << 3;
    }
    void typingANameMovesToItsCandidate()
    {
        QFETCH(QString, typed);
        QFETCH(QString, candidate);
        QFETCH(int, tests);
        activate();
        QTest::keyClicks(screen->dbgPadrao, typed);
        QCOMPARE(currentCandidate(), candidate);
        QCOMPARE(screen->cdsTeste->recordCount(), tests);
    }

    // The sorted list and the export's progress as the user sees them, written to
    // $QRV_SCREENSHOT_DIR (skipped without it); $QRV_SCREENSHOT_HOLD_MS keeps each on screen
    // for an outside screenshot.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("QRV_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("QRV_SCREENSHOT_DIR is not set");
        const int hold = qEnvironmentVariableIntValue("QRV_SCREENSHOT_HOLD_MS");
        // Enough candidates for the export to take a moment.
        QVERIFY(envp->server.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                           "INSERT INTO CANDIDATO (CDCAND, NMCANDI) SELECT printf('%06d', i), "
                           "'Candidato ' || printf('%05d', (i * 7919) % 40000) FROM n")));
        loadCandidates(*screen);
        activate();
        screen->frameWindow()->resize(820, 480);
        clickTitle(screen->dbgPadrao, QStringLiteral("NMCANDI"));
        clickTitle(screen->dbgPadrao, QStringLiteral("NMCANDI"));
        QTest::qWait(100 + hold);
        QVERIFY(screen->frameWindow()->grab().save(dir + QStringLiteral("/shot_lista_ordenada.png")));

        QTemporaryDir out;
        qrv::fw::ListExport::setProgressDelay(0);
        bool shown = false;
        whenModal(QStringLiteral("frmProgressoExportacao"), [&](QWidget* w) {
            shown = true;
            QTest::qWait(100 + hold);
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir +
                                                                 QStringLiteral("/shot_exportacao.png"));
            qobject_cast<QProgressDialog*>(w)->cancel();
        });
        qrv::fw::ListExport exporter(*screen->dbgPadrao, screen);
        QVERIFY(!exporter.writeFile(out.filePath(QStringLiteral("lista.csv"))));
        qrv::fw::ListExport::setProgressDelay(400);
        QVERIFY(shown);
    }
};

QTEST_MAIN(TestScreenLists)
#include "test_screen_lists.moc"
