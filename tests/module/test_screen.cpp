// The evaluation screen against a real server: life cycle, browsing and pages, the availability of
// every command in every page and list state, and the dispatch of the commands with their prompts.
#include "gui_test.h"
#include "test_screen_fixture.h"

#include "framework/connection/net_connection.h"
#include "framework/services/messages.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_edit.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_navigator.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include <QAction>
#include <QLineEdit>

using namespace screen_test;
using qrv::core::DataSetState;
using qrv::fw::GridColumn;
namespace ModalResult = qrv::fw::ModalResult;
using qrv::fw::MsgKind;

namespace {

// Used both as test data and as the key for pageOf, menuOf and listOf. In the first two switches
// Candidato has no case of its own and is answered by the default, so a value added here would
// quietly mean the candidate page until it gets a case in each.
enum class Page { Candidato, Teste, Avaliacao };
// Empty and Records describe lists that are only browsed; availability() expects the Browse state
// for both and presses no button. Edit and Insert make it press the matching button first.
enum class List { Empty, Records, Edit, Insert };

// What every command, page and the test code column show: one row of the availability tables.
struct Availability {
    // The order of these fields is part of the tables: the rows of availability_data are written
    // by position, and because every field is a bool, a swap here still compiles and shifts the
    // meaning of every row.
    bool incluir, alterar, excluir, procurar, verificar, confirmar, cancelar, filtrar, navegador;
    bool tshPadrao, tshTeste, tshAvaliacao;
};

} // namespace

// addColumn and QFETCH carry values through Qt's meta-type system, so each enum or struct used as
// a column must be declared to it. The macro specialises a Qt template and therefore has to stand
// at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Page)
Q_DECLARE_METATYPE(Availability)
Q_DECLARE_METATYPE(List)

class TestScreen : public ModuleTest {
    Q_OBJECT

    // A fresh server and database for every test: commands that store reach the server.
    std::unique_ptr<Environment> envp;
    // Set by createScreen in init and given back to destroyScreen in cleanup, so it is valid only
    // while a test function runs. The smart pointer above owns the environment, not the screen.
    TfrmAvaliacao* screen = nullptr;

    // Translates the test's own page value to the tab sheet, so that data rows can name a page
    // before any screen exists: the _data functions build their rows without touching the screen.
    qrv::fw::TTabSheet* pageOf(Page p) const
    {
        switch (p) {
        case Page::Teste:
            return screen->tshTeste;
        case Page::Avaliacao:
            return screen->tshAvaliacao;
        default:
            return screen->tshPadrao;
        }
    }
    QAction* menuOf(Page p) const
    {
        switch (p) {
        case Page::Teste:
            return screen->mnuTeste;
        case Page::Avaliacao:
            return screen->mnuAvaliacao;
        default:
            return screen->mnuCandidato;
        }
    }

    // The list of a page, as the commands act on it.
    qrv::core::ClientDataSet& listOf(Page p) const
    {
        // Only the two detail pages have a list here. Page::Candidato falls to the second branch
        // and yields the test results, so code that may be on the candidate page has to test for
        // it first, as movingToACandidateWithoutTests and availability do.
        return p == Page::Avaliacao ? *screen->cdsAvaliacao : *screen->cdsTeste;
    }

    // Every menu entry mirrors its button or page, whatever the state.
    void verifyMenusFollow() const
    {
        // A failing QCOMPARE returns from this helper only. The test is marked as failed, but the
        // caller goes on with its next line, so the steps after a call must not rely on the helper
        // having passed.
        QCOMPARE(screen->mnuIncluir->isEnabled(), screen->sbtIncluir->isEnabled());
        QCOMPARE(screen->mnuAlterar->isEnabled(), screen->sbtAlterar->isEnabled());
        QCOMPARE(screen->mnuExcluir->isEnabled(), screen->sbtExcluir->isEnabled());
        QCOMPARE(screen->mnuProcurar->isEnabled(), screen->sbtProcurar->isEnabled());
        QCOMPARE(screen->mnuVerificar->isEnabled(), screen->sbtVerificar->isEnabled());
        QCOMPARE(screen->mnuConfirmar->isEnabled(), screen->sbtConfirmar->isEnabled());
        QCOMPARE(screen->mnuCancelar->isEnabled(), screen->sbtCancelar->isEnabled());
        QCOMPARE(screen->mnuFiltrar->isEnabled(), screen->sbtFiltrar->isEnabled());
        QCOMPARE(screen->mnuCandidato->isEnabled(), screen->tshPadrao->pageEnabled());
        QCOMPARE(screen->mnuTeste->isEnabled(), screen->tshTeste->pageEnabled());
        QCOMPARE(screen->mnuAvaliacao->isEnabled(), screen->tshAvaliacao->pageEnabled());
    }

    void verifyChecks(Page inView) const
    {
        // Checks the page in view together with all three check marks, so a second entry left
        // checked is caught too. For Page::Teste the marks must read false, true, false.
        QCOMPARE(screen->pgcPadrao->activePage(), pageOf(inView));
        QCOMPARE(screen->mnuCandidato->isChecked(), inView == Page::Candidato);
        QCOMPARE(screen->mnuTeste->isChecked(), inView == Page::Teste);
        QCOMPARE(screen->mnuAvaliacao->isChecked(), inView == Page::Avaliacao);
    }

    GridColumn& codeColumn() const
    {
        // The column is looked up by field name at each call, so the tests do not depend on the
        // order of the grid's columns.
        return screen->dbgTeste->column(screen->dbgTeste->columnIndexOfField(QStringLiteral("CDTESTE")));
    }

    void showPage(Page p)
    {
        // Goes through the menu entry, as a user would. Triggering a disabled QAction does
        // nothing, so the page must already be enabled, which needs a loaded candidate; otherwise
        // the comparison below fails.
        menuOf(p)->trigger();
        QCOMPARE(screen->pgcPadrao->activePage(), pageOf(p));
    }

    // A case per detail page (test results, evaluations), in the column "page".
    static void detailPageRows()
    {
        // The column name has to equal the variable name in QFETCH(Page, page), because the value
        // is fetched by that name. Tests share these rows by calling this function from their own
        // _data slot.
        QTest::addColumn<Page>("page");
        QTest::newRow("Teste") << Page::Teste;
        QTest::newRow("Avaliação") << Page::Avaliacao;
    }

private slots:
    void init()
    {
        // Qt runs init before each test function and again for each of its data rows. The
        // environment comes first because the screen is already connected to its server when
        // createScreen returns.
        envp = std::make_unique<Environment>();
        QVERIFY2(envp->setUp(), qPrintable(envp->server.errorString()));
        // Candidate 000005 gets a test result in company 01 and no evaluation there: a candidate
        // whose evaluation page is enabled with an empty list.
        QVERIFY(envp->server.exec(QStringLiteral(
            "INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, NRNTTESTCAND, CDOPERADOR) "
            "VALUES ('01', '000005', '002', '2025-07-01', '7', 'TESTE')")));
        resetUnits();
        screen = createScreen();
        // Drops whatever was recorded while the screen was being created, so that a test counts
        // only the calls it causes itself.
        envp->server.clearRecordedCalls();
    }

    void cleanup()
    {
        // The hook goes first because it can hold references to locals of the test that has just
        // ended, such as the pointer in searchActsOnTheListOfThePageInView. The screen is
        // destroyed before the environment, so that the server still exists while the connection
        // is being closed. Qt also runs this after a failed test, which keeps one failure from
        // spilling into the next.
        qrv::fw::setLookupHook({});
        destroyScreen(screen);
        resetUnits();
        qrv::fw::DtmDBGeral::close();
        envp.reset();
    }

    // ---- life cycle ----

    void freshScreenIsConnectedOnTheCandidatePageWithEveryPageOff()
    {
        QVERIFY(screen->netAvaliacao->connected());
        QCOMPARE(screen->netAvaliacao->ServerName, QStringLiteral("QRV00300.rdmAvaliacao"));
        QVERIFY(!screen->netAvaliacao->ThrowException);
        QCOMPARE(screen->netAvaliacao->Host, envp->server.host());
        QCOMPARE(screen->netAvaliacao->Port, envp->server.port());
        verifyChecks(Page::Candidato);
        QVERIFY(!screen->tshPadrao->pageEnabled());
        QVERIFY(!screen->tshTeste->pageEnabled());
        QVERIFY(!screen->tshAvaliacao->pageEnabled());
        QVERIFY(!screen->mnuCandidato->isEnabled());
        QVERIFY(!screen->mnuTeste->isEnabled());
        QVERIFY(!screen->mnuAvaliacao->isEnabled());
        // A list that was never opened and one that is open without rows both count as nothing
        // loaded. The order matters: isEmpty is asked only when the data set is active.
        QVERIFY(!screen->cdsCandidato->active() || screen->cdsCandidato->isEmpty());
        // Nothing has been loaded and no refresh is offered before a filter exists.
        QVERIFY(!screen->sbtVerificar->isEnabled());
        QVERIFY(screen->sbtFiltrar->isEnabled());
        verifyMenusFollow();
        QVERIFY(envp->server.recordedCalls(QStringLiteral("GetCandidato")).isEmpty());
    }

    // The address is the session's at each connect, never the component's own.
    void connectReadsTheServerAddressAtConnectTime()
    {
        qrv::test::TestServer other;
        QVERIFY2(other.isRunning(), qPrintable(other.errorString()));
        // The token comes from a login on the second server, and it goes into the session together
        // with that server's address, so that the calls after the reconnect are accepted there.
        const QString otherToken = other.login();
        QVERIFY(!otherToken.isEmpty());

        // The connection is closed before the session changes and opened again afterwards, since
        // the address is taken over at the moment of connecting.
        screen->netAvaliacao->setConnected(false);
        qrv::fw::Session::instance().setServer(other.host(), other.port());
        qrv::fw::Session::instance().setToken(otherToken);
        screen->netAvaliacao->setConnected(true);
        QCOMPARE(screen->netAvaliacao->Port, other.port());

        // Both servers record their own calls. One GetCandidato on the second and none on the
        // first shows that the traffic really moved, not just the Port property.
        envp->server.clearRecordedCalls();
        loadCandidates(*screen);
        QCOMPARE(other.recordedCalls(QStringLiteral("GetCandidato")).size(), 1);
        QVERIFY(envp->server.recordedCalls(QStringLiteral("GetCandidato")).isEmpty());
    }

    void destroyClosesTheConnection()
    {
        bool disconnected = false;
        // Watching the event as well as the connected state tells an orderly disconnect from a
        // property that merely reads false. The handler is set just before FormDestroy, which is
        // called directly so that the connection can still be inspected afterwards.
        screen->netAvaliacao->AfterDisconnect = [&](qrv::fw::TNetConnection&) { disconnected = true; };
        QPointer<qrv::fw::TNetConnection> net = screen->netAvaliacao;
        screen->FormDestroy();
        QVERIFY(disconnected);
        QVERIFY(!net->connected());
    }

    void closingOnlyHides()
    {
        screen->Show();
        QVERIFY(screen->isShowing());
        // A QPointer turns null when its object is destroyed, so the check below can ask whether
        // the form survived without touching freed memory.
        QPointer<TfrmAvaliacao> alive = screen;
        screen->Close();
        QCoreApplication::processEvents();
        QVERIFY(alive);
        QVERIFY(!screen->isShowing());
        QVERIFY(qrv::fw::Application::instance().owns(screen));
    }

    // ---- browsing ----

    void loadingTheListLoadsTheFirstCandidatesDetails()
    {
        loadCandidates(*screen);
        // The candidate count is only a lower bound, while the details of 000001 are exact: three
        // test results and two evaluations. Later tests build on these numbers, for instance when
        // they take the last row or expect one row more.
        QVERIFY(screen->cdsCandidato->recordCount() >= 4);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), QStringLiteral("000001"));
        QCOMPARE(screen->cdsTeste->recordCount(), 3);
        QCOMPARE(screen->cdsAvaliacao->recordCount(), 2);
        QCOMPARE(screen->cdsSituCandNMSITUCAND->asString(), QStringLiteral("Aprovado"));
        QCOMPARE(screen->dbeSituCand->text(), QStringLiteral("Aprovado"));

        // Each detail call carries the company by reference and the candidate by value.
        for (const char* method : {"GetTeste", "GetAvaliacao", "GetSituCand"}) {
            const auto calls = envp->server.recordedCalls(QString::fromLatin1(method));
            // The size is compared first because a mismatch leaves the test at once, so calls[0]
            // is never read from an empty list. One call per method also shows that loading the
            // list does not fetch the details twice.
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].text(0), QStringLiteral("01"));
            QVERIFY(calls[0].byRef(0));
            QCOMPARE(calls[0].text(1), QStringLiteral("000001"));
            QVERIFY(!calls[0].byRef(1));
        }
        QVERIFY(screen->tshPadrao->pageEnabled());
        QVERIFY(screen->tshTeste->pageEnabled());
        QVERIFY(screen->tshAvaliacao->pageEnabled());
        verifyMenusFollow();

        // The move alone must reload all the details: one test result, one evaluation and another
        // situation, with the test list standing on its first row again.
        QVERIFY(goToCandidate(*screen, QStringLiteral("000002")));
        QCOMPARE(screen->cdsTeste->recordCount(), 1);
        QCOMPARE(screen->cdsAvaliacao->recordCount(), 1);
        QCOMPARE(screen->dbeSituCand->text(), QStringLiteral("Em Análise"));
        QCOMPARE(screen->cdsTeste->recNo(), 1);
    }

    // Only the evaluation page is switched off for a candidate without test results. A user
    // standing on it is therefore taken to the candidate page, while one on the test page stays
    // there with an empty list.
    void movingToACandidateWithoutTests_data()
    {
        QTest::addColumn<Page>("from");
        QTest::addColumn<Page>("after");
        QTest::newRow("from Candidato") << Page::Candidato << Page::Candidato;
        QTest::newRow("from Teste") << Page::Teste << Page::Teste;
        QTest::newRow("from Avaliação") << Page::Avaliacao << Page::Candidato;
    }

    void movingToACandidateWithoutTests()
    {
        QFETCH(Page, from);
        QFETCH(Page, after);
        loadCandidates(*screen);
        showPage(from);
        if (from != Page::Candidato)
            listOf(from).first(); // the grid has a current row

        QVERIFY(goToCandidate(*screen, QStringLiteral("000003")));
        verifyChecks(after);
        QVERIFY(screen->cdsTeste->active() && screen->cdsTeste->isEmpty());
        QVERIFY(!screen->tshAvaliacao->pageEnabled());
        QVERIFY(!screen->mnuAvaliacao->isEnabled());
        if (from == Page::Avaliacao)
            QCOMPARE(screen->focusWidget(), screen->dbgPadrao);
        if (after == Page::Teste) {
            // An empty test list still takes new test results.
            QVERIFY(screen->sbtIncluir->isEnabled());
            QVERIFY(!screen->sbtAlterar->isEnabled());
        }
        verifyMenusFollow();

        // Back to a candidate with test results: the evaluation page comes back.
        QVERIFY(goToCandidate(*screen, QStringLiteral("000001")));
        // The page is enabled again but not brought back into view: a user who was moved from the
        // evaluation page to the candidate page stays on the latter, which is why the same
        // expected page is checked once more.
        QVERIFY(screen->tshAvaliacao->pageEnabled());
        QVERIFY(screen->mnuAvaliacao->isEnabled());
        verifyChecks(after);
        verifyMenusFollow();
    }

    void menuEntryOfADisabledPageChangesNothing()
    {
        // Nothing loaded: every page is off.
        screen->mnuTesteClick(screen->mnuTeste);
        verifyChecks(Page::Candidato);
        screen->mnuTeste->trigger(); // a disabled entry does not even raise its handler
        verifyChecks(Page::Candidato);

        loadCandidates(*screen);
        QVERIFY(goToCandidate(*screen, QStringLiteral("000003")));
        QVERIFY(!screen->tshAvaliacao->pageEnabled());
        // Calling the handler directly gets past the disabled QAction, so this checks that the
        // page change itself refuses a page that is off.
        screen->mnuAvaliacaoClick(screen->mnuAvaliacao);
        verifyChecks(Page::Candidato);

        // And an enabled one brings its page with the check mark.
        showPage(Page::Teste);
        verifyChecks(Page::Teste);
        showPage(Page::Candidato);
        verifyChecks(Page::Candidato);
    }

    void tabChangeRunsThePageChange()
    {
        loadCandidates(*screen);
        // This path does not pass through the menu entry, so the check mark and the button states
        // can be right only if the page control's own change of page updates them.
        screen->pgcPadrao->setCurrentWidget(screen->tshAvaliacao); // as a click on the tab
        verifyChecks(Page::Avaliacao);
        // On the candidate page this button is off in every list state, so finding it on proves
        // that the states were worked out anew for the new page.
        QVERIFY(screen->sbtIncluir->isEnabled()); // the evaluation page's rules ran
        verifyMenusFollow();
    }

    // The three pages as the user sees them, written to $QRV_SCREENSHOT_DIR (skipped without it).
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("QRV_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("QRV_SCREENSHOT_DIR is not set");
        loadCandidates(*screen);
        screen->Show();
        screen->cdsTeste->first();
        const std::pair<Page, const char*> shots[] = {
            {Page::Candidato, "candidato"}, {Page::Teste, "teste"}, {Page::Avaliacao, "avaliacao"}};
        for (const auto& [page, name] : shots) {
            showPage(page);
            // Lets the pending layout and paint events of the page just shown run before the
            // window is grabbed.
            QCoreApplication::processEvents();
            // Saving returns false when the file cannot be written, for instance because the
            // directory does not exist, and that fails the test. The first picture is named
            // shot_candidato.png.
            QVERIFY(screen->frameWindow()->grab().save(
                dir + QStringLiteral("/shot_%1.png").arg(QLatin1String(name))));
        }
    }

    // ---- availability ----

    void availability_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("candidate"); // "" : an empty candidate list
        QTest::addColumn<List>("state");
        QTest::addColumn<Availability>("expected");
        // columns: incluir alterar excluir procurar verificar confirmar cancelar filtrar navegador |
        //          tshPadrao tshTeste tshAvaliacao
        const struct {
            const char* name;
            Page page;
            // The candidate decides how full the lists are: 000001 has test results and
            // evaluations, 000003 has no test results, and 000005 has the one test result inserted
            // in init but no evaluation.
            const char* candidate;
            List state;
            // Read by position. In "Teste edit", {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0} leaves on
            // just confirmar, cancelar and tshTeste: while a row is being edited the user can only
            // finish or drop it, and the navigator and the other pages are locked.
            Availability expected;
        } rows[] = {
            {"Candidato empty", Page::Candidato, "", List::Empty, {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0}},
            {"Candidato records",
             Page::Candidato,
             "000001",
             List::Records,
             {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
            {"Candidato records, no tests",
             Page::Candidato,
             "000003",
             List::Records,
             {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}},
            {"Teste empty", Page::Teste, "000003", List::Empty, {1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0}},
            {"Teste records", Page::Teste, "000001", List::Records, {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
            {"Teste edit", Page::Teste, "000001", List::Edit, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}},
            {"Teste insert", Page::Teste, "000001", List::Insert, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}},
            {"Teste insert into empty",
             Page::Teste,
             "000003",
             List::Insert,
             {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}},
            {"Avaliação empty", Page::Avaliacao, "000005", List::Empty, {1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
            {"Avaliação records",
             Page::Avaliacao,
             "000001",
             List::Records,
             {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
            // The evaluation page's rules leave its own page as it was.
            {"Avaliação edit", Page::Avaliacao, "000001", List::Edit, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1}},
            {"Avaliação insert",
             Page::Avaliacao,
             "000005",
             List::Insert,
             {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1}},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << r.page << QString::fromLatin1(r.candidate) << r.state << r.expected;
    }

    // Builds the state of one table row step by step: load the candidates, move to the wanted one,
    // show the page, then start an edit or insert. Each step needs the one before, since pages are
    // enabled by the candidate's details and the buttons by the page in view.
    void availability()
    {
        QFETCH(Page, page);
        QFETCH(QString, candidate);
        QFETCH(List, state);
        QFETCH(Availability, expected);

        if (candidate.isEmpty()) {
            loadCandidates(*screen, QStringLiteral("_999999")); // no such candidate: an empty list
            QVERIFY(screen->cdsCandidato->isEmpty());
        } else {
            loadCandidates(*screen);
            QVERIFY(goToCandidate(*screen, candidate));
        }
        // A new screen already shows the candidate page. Its menu entry is disabled while the
        // candidate list is empty, so going through showPage would add nothing here.
        if (page != Page::Candidato)
            showPage(page);
        if (state == List::Edit)
            screen->sbtAlterar->click();
        else if (state == List::Insert)
            screen->sbtIncluir->click();
        if (page != Page::Candidato) {
            // Makes sure that the click really brought the list into the wanted state before the
            // buttons are compared; otherwise a row could be judged against the wrong state.
            const DataSetState want = state == List::Edit     ? DataSetState::Edit
                                      : state == List::Insert ? DataSetState::Insert
                                                              : DataSetState::Browse;
            QCOMPARE(listOf(page).state(), want);
        }

        QCOMPARE(screen->sbtIncluir->isEnabled(), expected.incluir);
        QCOMPARE(screen->sbtAlterar->isEnabled(), expected.alterar);
        QCOMPARE(screen->sbtExcluir->isEnabled(), expected.excluir);
        QCOMPARE(screen->sbtProcurar->isEnabled(), expected.procurar);
        QCOMPARE(screen->sbtVerificar->isEnabled(), expected.verificar);
        QCOMPARE(screen->sbtConfirmar->isEnabled(), expected.confirmar);
        QCOMPARE(screen->sbtCancelar->isEnabled(), expected.cancelar);
        QCOMPARE(screen->sbtFiltrar->isEnabled(), expected.filtrar);
        QCOMPARE(screen->dbnPadrao->isEnabled(), expected.navegador);
        QCOMPARE(screen->tshPadrao->pageEnabled(), expected.tshPadrao);
        QCOMPARE(screen->tshTeste->pageEnabled(), expected.tshTeste);
        QCOMPARE(screen->tshAvaliacao->pageEnabled(), expected.tshAvaliacao);
        verifyMenusFollow();
        verifyChecks(page);

        if (page == Page::Teste) {
            // The test code is typed or looked up in a new row only.
            const bool inserting = state == List::Insert;
            QCOMPARE(codeColumn().readOnly(), !inserting);
            QCOMPARE(codeColumn().buttonStyle(),
                     inserting ? GridColumn::ButtonStyle::Ellipsis : GridColumn::ButtonStyle::None);
        }
    }

    // A page left while editing is impossible: the page, its tab and its menu entry refuse.
    void editingKeepsTheUserOnThePage()
    {
        loadCandidates(*screen);
        showPage(Page::Teste);
        screen->sbtAlterar->click();
        screen->mnuCandidato->trigger();
        // Tries to leave through the tabs after the menu entry has been tried. The state check at
        // the end shows that neither attempt posted or cancelled the running edit on the way.
        screen->pgcPadrao->selectNextPage(true);
        verifyChecks(Page::Teste);
        QCOMPARE(screen->cdsTeste->state(), DataSetState::Edit);
    }

    // The layout's read-only code column with its button is replaced once the test page's rules run.
    void codeColumnStartsAsLaidOut()
    {
        // Read-only together with a button occurs only before the rules have run. Afterwards, as
        // availability() checks, the column is either writable with the button or read-only
        // without it.
        QVERIFY(codeColumn().readOnly());
        QCOMPARE(codeColumn().buttonStyle(), GridColumn::ButtonStyle::Ellipsis);
    }

    // ---- filter ----

    void ctrlLOpensTheFilterOnlyWhileTheFilterButtonIsOn()
    {
        loadCandidates(*screen);
        // A shortcut is matched only in an active window, so the form is shown, activated and
        // given the focus before a key is sent. The wait ends the test early when the platform
        // does not activate the window.
        screen->Show();
        QApplication::setActiveWindow(screen);
        screen->dbgPadrao->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(screen));

        bool opened = false;
        // Armed before the key is pressed, so that the callback is already waiting when the dialog
        // appears and can close it.
        whenModal(QStringLiteral("frmFiltroTeste"), [&](QWidget* dialog) {
            opened = true;
            dialog->close();
        });
        QTest::keyClick(screen->dbgPadrao, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(opened);
        QVERIFY(Cli_QRV00301::frmFiltroTeste);

        // While a test result is edited the filter is off, and so is its shortcut.
        showPage(Page::Teste);
        screen->sbtAlterar->click();
        QVERIFY(!screen->sbtFiltrar->isEnabled());
        QVERIFY(!screen->mnuFiltrar->isEnabled());
        opened = false;
        // Nothing should open this time. The callback is still armed so that a dialog opened by
        // mistake is noticed and closed instead of holding up the test.
        whenModal(
            QStringLiteral("frmFiltroTeste"),
            [&](QWidget* dialog) {
                opened = true;
                dialog->close();
            },
            20);
        QTest::keyClick(screen->dbgTeste, Qt::Key_L, Qt::ControlModifier);
        // Showing that something does not happen needs a span of time: the event loop runs for 300
        // ms, in which a dialog opened by the shortcut would come up and set the flag.
        QTest::qWait(300);
        QVERIFY(!opened);
        QCOMPARE(screen->cdsTeste->state(), DataSetState::Edit);
    }

    // ---- refresh ----

    void refreshOnTheCandidatePageBeforeAnyFilterDoesNothing()
    {
        // Fills the list without going through the filter dialog, so the button is on while there
        // is still no filter to apply. The click must then send no call at all.
        loadCandidates(*screen);
        envp->server.clearRecordedCalls();
        QVERIFY(screen->sbtVerificar->isEnabled());
        screen->sbtVerificar->click();
        QVERIFY(envp->server.recordedCalls().isEmpty());
    }

    void refreshOnTheCandidatePageAppliesTheFilter()
    {
        // The filter dialog, confirmed with its neutral criteria, fills the list.
        whenModal(QStringLiteral("frmFiltroTeste"), [](QWidget* dialog) {
            qrv::fw::guard([dialog] {
                dialog->findChild<qrv::fw::TButtonFlat*>(QStringLiteral("sbtConfirma"))->click();
            });
        });
        screen->sbtFiltrar->click();
        QVERIFY(Cli_QRV00301::frmFiltroTeste);
        QVERIFY(screen->cdsCandidato->recordCount() >= 4);
        // Leaves the first row on purpose. Only from another candidate can the checks below show
        // that the refresh puts the list back on row 1 and loads the details of 000001.
        QVERIFY(goToCandidate(*screen, QStringLiteral("000004")));

        envp->server.clearRecordedCalls();
        screen->sbtVerificar->click();
        const auto calls = envp->server.recordedCalls();
        QStringList methods;
        for (const auto& c : calls)
            methods << c.method;
        // The whole sequence is compared, so an extra call, a missing one or another order fails.
        // It also fixes the indexes used below: calls[0] is the candidate list and calls[1] the
        // test results.
        QCOMPARE(methods, (QStringList{QStringLiteral("GetCandidato"), QStringLiteral("GetTeste"),
                                       QStringLiteral("GetAvaliacao"), QStringLiteral("GetSituCand")}));
        // All three arguments checked here travel by reference. The company is argument 1 in this
        // call, whereas the detail calls carry it as argument 0.
        for (int i = 0; i < 3; ++i)
            QVERIFY(calls[0].byRef(i));
        QCOMPARE(calls[0].text(1), QStringLiteral("01"));
        QCOMPARE(calls[0].text(2), QStringLiteral("T"));
        // The list stands on its first candidate with its details.
        QCOMPARE(screen->cdsCandidato->recNo(), 1);
        QCOMPARE(calls[1].text(1), QStringLiteral("000001"));
        QCOMPARE(screen->cdsTeste->recordCount(), 3);
    }

    void refreshOnADetailPageReloadsOnlyItsList_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("undo");
        // Each row brings a statement that adds a record behind the screen's back and one that
        // removes it again. The record belongs to candidate 000001, the one in view, so that the
        // reload can find it.
        QTest::newRow("Teste") << Page::Teste << QStringLiteral("GetTeste")
                               << QStringLiteral(
                                      "INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, "
                                      "NRNTTESTCAND, CDOPERADOR) VALUES ('01', '000001', '004', "
                                      "'2025-08-01', '5', 'TESTE')")
                               << QStringLiteral(
                                      "DELETE FROM TESTCAND WHERE CDCAND = '000001' AND CDTESTE = '004'");
        QTest::newRow("Avaliação") << Page::Avaliacao << QStringLiteral("GetAvaliacao")
                                   << QStringLiteral(
                                          "INSERT INTO AVALCAND (CDEMPRESA, CDCAND, DTAVALCAND, "
                                          "DSGRAUQUACAN) VALUES ('01', '000001', '2025-08-01', 'Nova')")
                                   << QStringLiteral("DELETE FROM AVALCAND WHERE CDCAND = '000001' AND "
                                                     "DTAVALCAND = '2025-08-01'");
    }

    void refreshOnADetailPageReloadsOnlyItsList()
    {
        QFETCH(Page, page);
        QFETCH(QString, method);
        QFETCH(QString, insert);
        QFETCH(QString, undo);
        loadCandidates(*screen);
        showPage(page);
        qrv::core::ClientDataSet& list = listOf(page);
        const int before = list.recordCount();
        // Standing on the last row makes the later check for row 1 meaningful, as the list has to
        // be moved there by the refresh.
        list.last();
        QVERIFY(envp->server.exec(insert));
        envp->server.clearRecordedCalls();

        screen->sbtVerificar->click();
        // The added record is removed before the first check, because a failing check leaves the
        // function at once. The screen's list was already reloaded with it.
        QVERIFY(envp->server.exec(undo));
        const auto calls = envp->server.recordedCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].method, method);
        QCOMPARE(calls[0].text(1), QStringLiteral("000001"));
        // With the rows of candidate 000001 this means 3 to 4 test results or 2 to 3 evaluations.
        QCOMPARE(list.recordCount(), before + 1);
        QCOMPARE(list.recNo(), 1);
        QCOMPARE(screen->cdsCandidatoCDCAND->asString(), QStringLiteral("000001"));
    }

    // ---- search ----

    void searchActsOnTheListOfThePageInView_data()
    {
        QTest::addColumn<Page>("page");
        QTest::newRow("Candidato") << Page::Candidato;
        QTest::newRow("Teste") << Page::Teste;
        QTest::newRow("Avaliação") << Page::Avaliacao;
    }

    void searchActsOnTheListOfThePageInView()
    {
        QFETCH(Page, page);
        loadCandidates(*screen);
        showPage(page);
        qrv::core::ClientDataSet* searched = nullptr;
        // The hook receives the lookup request in place of a dialog and notes which data set a
        // search was meant for. An empty answer is enough, since only the target matters here.
        qrv::fw::setLookupHook([&](const qrv::fw::LookupRequest& r) {
            if (r.kind == qrv::fw::LookupKind::Search)
                searched = r.dataSet;
            return qrv::fw::LookupAnswer{};
        });
        screen->sbtProcurar->click();
        // Written out instead of using listOf, which has no answer for the candidate list. If no
        // search was requested, the noted pointer is still null and the comparison fails.
        qrv::core::ClientDataSet* want = page == Page::Candidato ? screen->cdsCandidato
                                         : page == Page::Teste   ? screen->cdsTeste
                                                                 : screen->cdsAvaliacao;
        QCOMPARE(searched, want);
    }

    // ---- dispatch ----

    void commandsDoNothingOnTheCandidatePage()
    {
        loadCandidates(*screen);
        Messages messages;
        // The handlers are called directly because these buttons are disabled on this page and a
        // click would not reach them. Each handler has to recognise for itself that there is
        // nothing to act on.
        screen->sbtIncluirClick(screen->sbtIncluir);
        screen->sbtAlterarClick(screen->sbtAlterar);
        screen->sbtExcluirClick(screen->sbtExcluir);
        screen->sbtConfirmarClick(screen->sbtConfirmar);
        QVERIFY(messages.shown.empty());
        QCOMPARE(screen->cdsTeste->state(), DataSetState::Browse);
        QCOMPARE(screen->cdsAvaliacao->state(), DataSetState::Browse);
        QCOMPARE(screen->cdsCandidato->state(), DataSetState::Browse);

        // Cancel asks nothing there and refreshes the candidate list (nothing without a filter).
        envp->server.clearRecordedCalls();
        screen->sbtCancelarClick(screen->sbtCancelar);
        QVERIFY(messages.shown.empty());
        QVERIFY(envp->server.recordedCalls().isEmpty());
    }

    void insertAndEditActOnThePageInView_data() { detailPageRows(); }

    void insertAndEditActOnThePageInView()
    {
        QFETCH(Page, page);
        loadCandidates(*screen);
        showPage(page);
        // The detail list that is not in view. It has to stay in Browse throughout, which shows
        // that a command touches only the list of its own page.
        qrv::core::ClientDataSet& other = page == Page::Teste ? *screen->cdsAvaliacao : *screen->cdsTeste;
        screen->sbtIncluir->click();
        QCOMPARE(listOf(page).state(), DataSetState::Insert);
        QCOMPARE(other.state(), DataSetState::Browse);
        // Cancels on the data set itself, without the question the cancel button asks, so that the
        // edit command below starts from Browse again.
        listOf(page).cancel();

        screen->sbtAlterar->click();
        QCOMPARE(listOf(page).state(), DataSetState::Edit);
        QCOMPARE(other.state(), DataSetState::Browse);
        if (page == Page::Teste) {
            // Edit puts the cursor on the test date.
            QVERIFY(screen->dbgTeste->selectedField());
            QCOMPARE(screen->dbgTeste->selectedField()->fieldName(), QStringLiteral("DTTESTCAND"));
            QCOMPARE(screen->focusWidget(), screen->dbgTeste);
        }
    }

    void confirmPostsWithoutAsking()
    {
        loadCandidates(*screen);
        showPage(Page::Teste);
        screen->sbtAlterar->click();
        screen->cdsTesteDSGRAUQUALIFIC->setAsString(QStringLiteral("Revisado"));
        // Created only now, so that what it holds comes from the confirmation and not from the
        // steps that prepared the edit.
        Messages messages;
        screen->sbtConfirmar->click();
        QVERIFY(messages.shown.empty());
        QCOMPARE(screen->cdsTeste->state(), DataSetState::Browse);
    }

    void cancelAnsweredNoKeepsTheTypedValues_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("column");
        QTest::newRow("Teste") << Page::Teste << QStringLiteral("DSGRAUQUALIFIC");
        QTest::newRow("Avaliação") << Page::Avaliacao << QStringLiteral("DSGRAUQUACAN");
    }

    void cancelAnsweredNoKeepsTheTypedValues()
    {
        QFETCH(Page, page);
        QFETCH(QString, column);
        loadCandidates(*screen);
        screen->Show();
        showPage(page);
        qrv::fw::DBGrid* grid = page == Page::Teste ? screen->dbgTeste : screen->dbgAvaliacao;
        qrv::core::ClientDataSet& list = listOf(page);
        list.last();
        const int row = list.recNo();
        // The row must not be the first one, or the return to row 1 after the answer Yes would
        // prove nothing. Candidate 000001 gives row 3 for the test results and row 2 for the
        // evaluations.
        QVERIFY(row > 1);
        const QString stored = list.fieldByName(column).asString();

        grid->focusField(column);
        // Typing into the cell is enough to put the list into Edit; the edit button is not used
        // here. That leaves a cell editor open with text the user would lose if the prompt closed
        // it.
        QTest::keyClicks(grid, QStringLiteral("Outra"));
        QVERIFY(grid->editorMode());
        QCOMPARE(list.state(), DataSetState::Edit);
        // Moves the cursor of another data set while the edit is open. The checks after the answer
        // No then show that the edit, its row and its cell editor came through this as well.
        screen->cdsSituCand->first();

        Messages messages;
        messages.answers = {ModalResult::No};
        screen->sbtCancelar->click();
        QCOMPARE(int(messages.shown.size()), 1);
        QCOMPARE(messages.shown[0].first, MsgKind::Confirmation);
        QCOMPARE(messages.shown[0].second, screen->msgConfirma->Msg(QStringLiteral("Canc")));
        QCOMPARE(list.state(), DataSetState::Edit);
        QCOMPARE(list.recNo(), row);
        QVERIFY(grid->editorMode());
        QVERIFY(grid->cellEditor()->text().startsWith(QStringLiteral("Outra")));
        QVERIFY(screen->sbtConfirmar->isEnabled());

        // Yes: the stored values come back from the server and the list stands on its first row.
        envp->server.clearRecordedCalls();
        messages.answers = {ModalResult::Yes};
        screen->sbtCancelar->click();
        QCOMPARE(list.state(), DataSetState::Browse);
        QCOMPARE(list.recNo(), 1);
        // After the cancel the list stands on row 1, so it goes back to the edited row to compare
        // the stored value.
        list.setRecNo(row);
        QCOMPARE(list.fieldByName(column).asString(), stored);
        QCOMPARE(envp->server.recordedCalls().size(), 1);
        QCOMPARE(envp->server.recordedCalls()[0].method,
                 page == Page::Teste ? QStringLiteral("GetTeste") : QStringLiteral("GetAvaliacao"));
        // No change may be left waiting in the list: a cancelled value that stayed there could
        // still be sent with a later update.
        QCOMPARE(list.changeCount(), 0);
        QVERIFY(screen->sbtAlterar->isEnabled());
        verifyMenusFollow();
    }

    // A situation chosen during a cancelled evaluation edit is shown no more and never sent.
    void cancelOnTheEvaluationPageDropsTheChosenSituation()
    {
        loadCandidates(*screen);
        showPage(Page::Avaliacao);
        screen->sbtAlterar->click();
        screen->dbeSituCand->setText(QStringLiteral("Reprovado"));
        // The text and the flag are set by hand to bring about the state of a chosen situation.
        // They must go together: No keeps both, and Yes clears the flag and shows again the stored
        // situation of candidate 000001.
        Cli_QRV00300::boTestMod = true;

        Messages messages;
        messages.answers = {ModalResult::No};
        screen->sbtCancelar->click();
        QVERIFY(Cli_QRV00300::boTestMod);
        QCOMPARE(screen->dbeSituCand->text(), QStringLiteral("Reprovado"));

        messages.answers = {ModalResult::Yes};
        screen->sbtCancelar->click();
        QVERIFY(!Cli_QRV00300::boTestMod);
        QCOMPARE(screen->dbeSituCand->text(), QStringLiteral("Aprovado"));
    }

    void deleteAnsweredNoChangesNothing_data() { detailPageRows(); }

    void deleteAnsweredNoChangesNothing()
    {
        QFETCH(Page, page);
        loadCandidates(*screen);
        showPage(page);
        qrv::core::ClientDataSet& list = listOf(page);
        // The last row is chosen so that a list that jumped back to its start, or lost its current
        // record, shows up in the row number or the count.
        list.last();
        const int count = list.recordCount();
        const int row = list.recNo();
        envp->server.clearRecordedCalls();

        Messages messages;
        messages.answers = {ModalResult::No};
        screen->sbtExcluir->click();
        QCOMPARE(int(messages.shown.size()), 1);
        QCOMPARE(messages.shown[0].first, MsgKind::Confirmation);
        QCOMPARE(messages.shown[0].second, screen->msgConfirma->Msg(QStringLiteral("Excl")));
        QCOMPARE(list.recordCount(), count);
        QCOMPARE(list.recNo(), row);
        QCOMPARE(list.changeCount(), 0);
        QCOMPARE(list.state(), DataSetState::Browse);
        QVERIFY(envp->server.recordedCalls().isEmpty());
    }

    void deleteAnsweredYesDeletesTheCurrentRecord()
    {
        loadCandidates(*screen);
        showPage(Page::Teste);
        // The middle one of three records, so that removing the first or the last one by mistake
        // would be noticed.
        screen->cdsTeste->setRecNo(2);
        // Copied before the delete, because afterwards the field reads from whichever record has
        // become current.
        const QString code = screen->cdsTesteCDTESTE->asString();
        Messages messages;
        messages.answers = {ModalResult::Yes};
        screen->sbtExcluir->click();
        QCOMPARE(screen->cdsTeste->recordCount(), 2);
        const int codeField = screen->cdsTesteCDTESTE->index();
        // Rows are numbered from 1, so the loop includes recordCount itself. Looking through the
        // two remaining rows proves which record went, while the count alone shows only that one
        // did.
        for (int r = 1; r <= screen->cdsTeste->recordCount(); ++r)
            QVERIFY(screen->cdsTeste->valueAt(r, codeField).toString() != code);
    }

    // A failing detail call ends the detail load there: the lists loaded before keep their new
    // content and the error reaches the error display.
    void aFailingDetailCallEndsTheLoad()
    {
        loadCandidates(*screen);
        // Fixes the starting point: the later check for two evaluations means something only if
        // they were there before the failing move.
        QVERIFY(screen->cdsAvaliacao->recordCount() == 2);
        Messages messages;
        // The token no longer valid for the server: every call is refused.
        qrv::fw::Session::instance().setToken(QStringLiteral("invalido"));
        bool raised = false;
        try {
            // Moving to another candidate starts the detail load. Any kind of exception counts, as
            // the test asks only whether the failure reaches the caller.
            screen->cdsCandidato->setRecNo(2);
        } catch (...) {
            raised = true;
        }
        // The session is put right before the first check, because a failing check returns at once
        // and cleanup would otherwise run with the refused token.
        envp->useSession();
        QVERIFY(raised);
        // GetTeste was refused: every detail list still holds the first candidate's rows.
        QCOMPARE(screen->cdsTeste->recordCount(), 3);
        QCOMPARE(screen->cdsAvaliacao->recordCount(), 2);
        // The pages are left as they were too: their state still matches the first candidate's
        // lists, which are the ones on display.
        QVERIFY(screen->tshAvaliacao->pageEnabled());
    }
};

// Supplies main with the application object that widgets need. The class with Q_OBJECT is defined
// in a .cpp file, so its generated moc code has to be included after it, or the slots could not be
// found and the link would fail.
QTEST_MAIN(TestScreen)
#include "test_screen.moc"
