// Confirming the filter dialog: the strings that reach the server, the candidate filter built from
// the server's rows, the evaluation screen's lists, failures, the period, and the saved options.
#include "gui_test.h"
#include "locale_scope.h"
#include "test_filter_fixture.h"

#include "framework/widgets/date_edit_plus.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/radio_button.h"
#include "framework/widgets/tab_sheet.h"

#include <QAction>

using namespace filtertest;
using qrv::test::RecordedCall;

namespace {

// The first count arguments of a recorded call as text, in parameter order, so that a whole
// argument list can be compared with one QCOMPARE and a mismatch names the position.
QStringList sentTexts(const RecordedCall& call, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << call.text(i);
    return out;
}

// Checks the first count arguments only and stops at the first one passed by value; a count of
// zero gives true.
bool allByRef(const RecordedCall& call, int count)
{
    for (int i = 0; i < count; ++i)
        if (!call.byRef(i))
            return false;
    return true;
}

// Puts the criteria into the dialog as a user would: tests and situations through their lookups
// first (picking one sets candidates back to "Todos"), then candidates, then the period.
void choose(TfrmFiltroTeste& d, ListLookups& lookups, const QStringList& candidates, const QStringList& tests,
            const QStringList& situations, const QString& dtIni, const QString& dtFim)
{
    if (!tests.isEmpty()) {
        select(d.rbtTeste);
        // The answer is set before the click, because the click is what opens the lookup.
        lookups.pick(tests);
        d.btnTeste->click();
    }
    if (!situations.isEmpty()) {
        select(d.rbtSituacao);
        lookups.pick(situations);
        d.btnSituacao->click();
    }
    if (!candidates.isEmpty()) {
        select(d.rbtCandidato);
        lookups.pick(candidates);
        d.btnCandidato->click();
    }
    // The dates are written in every case, so passing empty strings clears a period that the
    // dialog restored from an earlier confirmation.
    d.depIni->setText(dtIni);
    d.depFim->setText(dtFim);
}

} // namespace

// Each test drives the real dialog against the server and then compares three places: the calls
// the server recorded, the strings in the unit's state, and the candidates listed on the
// evaluation screen. The unit's state outlives a dialog, which is why many tests open a second one
// to see what the first left behind.
class TestFilterConfirm : public ModuleTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void strings_data();
    void strings();
    void candidatePageComesIntoView();
    void serverFailure_data();
    void serverFailure();
    void blankPeriodEmptiesTheDates();
    void refreshRebuildsTheFilter();

    void optionsSaved_data();
    void optionsSaved();
    void optionsLoaded();
    void optionsNothingToLoad();

private:
    // One environment serves all the tests, so the server, its database and the evaluation screen
    // carry over from one test to the next. A test that changes rows in the database has to put
    // them back.
    FilterEnvironment env;
};

void TestFilterConfirm::initTestCase()
{
    QString error;
    QVERIFY2(env.setUp(error), qPrintable(error));
}

void TestFilterConfirm::init()
{
    // Qt Test calls this before each data row as well as before each test, so a row does not start
    // from the criteria the previous row confirmed.
    env.resetFilterUnit();
}

void TestFilterConfirm::cleanupTestCase()
{
    env.tearDown();
}

// For each combination of criteria: what GetAuxFiltro and GetCandidato receive, the filter string
// built from the server's rows in their order, and the candidates the screen lists.
void TestFilterConfirm::strings_data()
{
    // The eight auxArgs are, in order: company, candidates, tests, start date, end date, "T" when
    // there is no period, situations, "T" when there are no situations. The three candArgs are the
    // filter, the company, and "T" when nothing is restricted. A list is written as its codes with
    // an underscore before each, so 001 and 003 become "_001_003".
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("candidates"); // empty: "Todos"
    QTest::addColumn<QStringList>("tests");
    QTest::addColumn<QStringList>("situations");
    QTest::addColumn<QString>("dtIni");
    QTest::addColumn<QString>("dtFim");
    QTest::addColumn<QString>("priorFiltro");
    QTest::addColumn<QStringList>("auxArgs"); // empty: no GetAuxFiltro call
    QTest::addColumn<QStringList>("candArgs");
    QTest::addColumn<QStringList>("listed");

    const QStringList none;
    const QStringList all = {"000001", "000002", "000003", "000004", "000005", "000006"};
    // Each case is repeated under every default locale with the same expected strings: a date
    // typed as 01/03/2025 has to reach the server as 01032025 whatever the locale.
    for (const QString& locale : qrv::test::defaultLocales()) {
        const qrv::test::LocaleRows row(locale);
        // An empty filter sent with "T" lists all six candidates. The "empty packet" row sends the
        // same empty filter without "T" and lists none, so the flag is what tells the two apart.
        row("nothing restricted") << none << none << none << ""
                                  << ""
                                  << "" << none << QStringList{"", "01", "T"} << all;
        // Without criteria there is no GetAuxFiltro call to replace the filter, so the earlier
        // "_000002" is still sent; the "T" beside it makes the server list everyone all the same.
        row("nothing restricted keeps the filter")
            << none << none << none << ""
            << ""
            << "_000002" << none << QStringList{"_000002", "01", "T"} << all;
        // A candidate list alone needs no GetAuxFiltro call. The codes are picked as 000004,
        // 000002 but expected as "_000002_000004", so the filter does not follow the order of
        // picking, and the earlier "_000001" is replaced.
        row("candidates only") << QStringList{"000004", "000002"} << none << none << ""
                               << ""
                               << "_000001" << none << QStringList{"_000002_000004", "01", ""}
                               << QStringList{"000002", "000004"};
        row("tests") << none << QStringList{"001"} << none << ""
                     << ""
                     << "_000004" << QStringList{"01", "", "_001", "", "", "T", "", "T"}
                     << QStringList{"_000001_000002", "01", ""} << QStringList{"000001", "000002"};
        // The chosen candidates go to the server as a further restriction: tests 001 and 003
        // together with candidate 000002 give "_000002", although test 001 alone also matches
        // 000001.
        row("tests and candidates") << QStringList{"000002"} << QStringList{"001", "003"} << none << ""
                                    << ""
                                    << "" << QStringList{"01", "_000002", "_001_003", "", "", "T", "", "T"}
                                    << QStringList{"_000002", "01", ""} << QStringList{"000002"};
        row("situations") << none << none << QStringList{"02", "04"} << ""
                          << ""
                          << "" << QStringList{"01", "", "", "", "", "T", "_02_04", ""}
                          << QStringList{"_000001_000004", "01", ""} << QStringList{"000001", "000004"};
        row("period from the first") << none << none << none << "01/03/2025"
                                     << "31/03/2025"
                                     << "" << QStringList{"01", "", "", "01032025", "31032025", "", "", "T"}
                                     << QStringList{"_000001", "01", ""} << QStringList{"000001"};
        // Both ends of the period count: with the same day as start and end, candidate 000004 is
        // still found.
        row("equal dates") << none << none << none << "01/02/2025"
                           << "01/02/2025"
                           << "" << QStringList{"01", "", "", "01022025", "01022025", "", "", "T"}
                           << QStringList{"_000004", "01", ""} << QStringList{"000004"};
        // No candidate meets both criteria, so the server returns no rows. The earlier "_000001"
        // must give way to an empty filter, and the screen must show an empty list, neither the
        // old one nor the full one.
        row("empty packet") << none << QStringList{"004"} << QStringList{"01"} << ""
                            << ""
                            << "_000001" << QStringList{"01", "", "_004", "", "", "T", "_01", ""}
                            << QStringList{"", "01", ""} << none;
    }
}

void TestFilterConfirm::strings()
{
    QRV_IN_ROW_LOCALE();
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, tests);
    QFETCH(QStringList, situations);
    QFETCH(QString, dtIni);
    QFETCH(QString, dtFim);
    QFETCH(QString, priorFiltro);
    QFETCH(QStringList, auxArgs);
    QFETCH(QStringList, candArgs);
    QFETCH(QStringList, listed);

    // Seeds the filter left by an earlier confirmation, so that a row can tell a filter that was
    // rebuilt from one that was merely kept.
    unit::stFiltro = priorFiltro;
    withDialog([&](TfrmFiltroTeste& d) {
        ListLookups lookups;
        choose(d, lookups, candidates, tests, situations, dtIni, dtFim);
        // Cleared after the criteria are chosen, so that only the calls made by the confirmation
        // itself are counted below.
        env.server.clearRecordedCalls();
        confirm(d);
        QVERIFY(!d.isVisible());
    });

    const QList<RecordedCall> calls = env.server.recordedCalls();
    QVERIFY(!calls.isEmpty());
    const QList<RecordedCall> aux = env.server.recordedCalls(QStringLiteral("GetAuxFiltro"));
    QCOMPARE(aux.size(), auxArgs.isEmpty() ? 0 : 1);
    if (!auxArgs.isEmpty()) {
        // The filter has to be built before the candidates are fetched with it, so GetAuxFiltro
        // must be the very first call.
        QCOMPARE(calls.front().method, QStringLiteral("GetAuxFiltro"));
        QCOMPARE(sentTexts(aux.front(), 8), auxArgs);
        QVERIFY(allByRef(aux.front(), 8));
    }
    const QList<RecordedCall> cand = env.server.recordedCalls(QStringLiteral("GetCandidato"));
    QCOMPARE(cand.size(), 1);
    QCOMPARE(sentTexts(cand.front(), 3), candArgs);
    QVERIFY(allByRef(cand.front(), 3));

    QCOMPARE(unit::stFiltro, candArgs.at(0));
    QCOMPARE(unit::stTCandidato, candArgs.at(2));
    QCOMPARE(unit::stCdEmpresa, QStringLiteral("01"));
    QCOMPARE(codesOf(env.screen().cdsCandidato, QStringLiteral("CDCAND")), listed);

    // The confirmation's own detail calls come last, for the first candidate of the new list (an
    // empty code when it is empty), the company by reference and the code by value.
    QVERIFY(calls.size() >= 4);
    // value(0) gives an empty string for an empty list, which is the code expected in the detail
    // calls when no candidate is listed.
    const QString first = listed.value(0);
    const QStringList tail = {"GetTeste", "GetAvaliacao", "GetSituCand"};
    for (int i = 0; i < 3; ++i) {
        // Counts from the end, because the number of calls before the details differs by row. With
        // four calls the indexes are 1, 2 and 3, which leaves index 0 for GetCandidato.
        const RecordedCall& c = calls.at(calls.size() - 3 + i);
        QCOMPARE(c.method, tail.at(i));
        QCOMPARE(sentTexts(c, 2), QStringList({"01", first}));
        QVERIFY(c.byRef(0) && !c.byRef(1));
    }
    QCOMPARE(env.screen().cdsTeste->isEmpty(), first.isEmpty() || first == QLatin1String("000003"));

    // The choices are recorded for the next opening.
    QCOMPARE(unit::Filtro.Candidato.boTodos, candidates.isEmpty());
    QCOMPARE(unit::Filtro.Candidato.stLista, unit::stCandidato);
    QCOMPARE(unit::Filtro.Teste.boTodos, tests.isEmpty());
    QCOMPARE(unit::Filtro.Teste.stLista, unit::stTeste);
    QCOMPARE(unit::Filtro.Situacao.boTodos, situations.isEmpty());
    QCOMPARE(unit::Filtro.Situacao.stLista, unit::stSituacao);
    // Rows without a GetAuxFiltro call have an empty auxArgs, for which value(3) and value(4) give
    // empty strings; those rows have no period either, so the recorded dates must be empty too.
    QCOMPARE(unit::Filtro.Periodo.stInicio, auxArgs.value(3));
    QCOMPARE(unit::Filtro.Periodo.stFim, auxArgs.value(4));
    QCOMPARE(fw::BusyIndicator::instance().depth(), 0);
}

void TestFilterConfirm::candidatePageComesIntoView()
{
    // The first confirmation only fills the list. The screen is then moved to the tests page, so
    // that the second confirmation has a page change to make.
    TfrmAvaliacao& screen = env.screen();
    withDialog([](TfrmFiltroTeste& d) { confirm(d); });
    QVERIFY(!screen.cdsCandidato->isEmpty());
    screen.pgcPadrao->setActivePage(screen.tshTeste);

    withDialog([](TfrmFiltroTeste& d) { confirm(d); });
    QCOMPARE(screen.pgcPadrao->activePage(), screen.tshPadrao);
    // The page change handling ran: the page menu's check mark follows.
    QVERIFY(screen.mnuCandidato->isChecked());
    QVERIFY(!screen.mnuTeste->isChecked());
    // A widget on a disabled page cannot take the focus, so the grid is checked only when the page
    // is enabled. The cast gives both sides of QCOMPARE the same pointer type.
    if (screen.tshPadrao->isEnabled())
        QCOMPARE(screen.focusWidget(), static_cast<QWidget*>(screen.dbgPadrao));
}

// A refusal during the confirmation: the dialog stays open with the user's choices, the busy
// indicator is off, and the last confirmation is what the next opening shows.
void TestFilterConfirm::serverFailure_data()
{
    QTest::addColumn<QStringList>("tests");
    QTest::addColumn<QString>("failing");
    // Which call is refused depends on the criteria: with a test chosen GetAuxFiltro goes first
    // and names the company, while with nothing restricted it is skipped and GetCandidato is the
    // first to do so.
    QTest::newRow("GetAuxFiltro refused") << QStringList{"001"} << "GetAuxFiltro";
    QTest::newRow("GetCandidato refused") << QStringList() << "GetCandidato";
}

void TestFilterConfirm::serverFailure()
{
    QFETCH(QStringList, tests);
    QFETCH(QString, failing);

    // Confirms candidate 000002 successfully first, to have a known state that the failed
    // confirmation must leave untouched.
    withDialog([](TfrmFiltroTeste& d) {
        ListLookups lookups;
        choose(d, lookups, {"000002"}, {}, {}, {}, {});
        confirm(d);
    });
    // A copy, not a reference, since the unit's own record is what the failed confirmation might
    // change.
    const unit::TFILTRO before = unit::Filtro;
    QCOMPARE(before.Candidato.stLista, QStringLiteral("_000002"));
    const QStringList listedBefore = codesOf(env.screen().cdsCandidato, QStringLiteral("CDCAND"));

    withDialog([&](TfrmFiltroTeste& d) {
        ListLookups lookups;
        // Moves away from the confirmed choice. If the failed confirmation recorded its criteria
        // anyway, boTodos would turn true and the comparison with the copy would show it.
        select(d.rbtTCandidato);
        choose(d, lookups, {}, tests, {}, {}, {});
        // Company 03 is not one of the operator's: the server refuses the first call that names it.
        fw::Session::instance().setCompany(QStringLiteral("03"));
        env.server.clearRecordedCalls();
        MessageRecorder msgs;
        QTest::mouseClick(d.sbtConfirma, Qt::LeftButton); // the user's click: the guard shows the error
        // Exactly one message: the refusal must be reported, and reported once.
        QCOMPARE(msgs.shown.size(), size_t(1));
        QCOMPARE(msgs.shown.front().first, fw::MsgKind::Error);
        QVERIFY2(msgs.texts().front().contains(QStringLiteral("03")), qPrintable(msgs.texts().front()));
        QVERIFY(d.isVisible());
        QCOMPARE(fw::BusyIndicator::instance().depth(), 0);
        QVERIFY(d.rbtTCandidato->isChecked());
        QCOMPARE(d.rbtTeste->isChecked(), !tests.isEmpty());
        const QList<RecordedCall> calls = env.server.recordedCalls();
        QVERIFY(!calls.isEmpty());
        // The refused call must also be the last one recorded, so neither the candidate list nor
        // the details are requested after a failure.
        QCOMPARE(calls.back().method, failing);
        // The session is a single shared object, so the operator's company is put back before the
        // dialog is opened again and before later tests run.
        fw::Session::instance().setCompany(QStringLiteral("01"));
    });
    QCOMPARE(unit::Filtro.Candidato.boTodos, before.Candidato.boTodos);
    QCOMPARE(unit::Filtro.Candidato.stLista, before.Candidato.stLista);
    QCOMPARE(unit::Filtro.Teste.boTodos, before.Teste.boTodos);
    QCOMPARE(unit::Filtro.Teste.stLista, before.Teste.stLista);
    QCOMPARE(codesOf(env.screen().cdsCandidato, QStringLiteral("CDCAND")), listedBefore);

    withDialog([](TfrmFiltroTeste& d) {
        QVERIFY(d.rbtCandidato->isChecked());
        QVERIFY(d.btnCandidato->isEnabled());
        QCOMPARE(unit::stCandidato, QStringLiteral("_000002"));
        QVERIFY(d.rbtTTeste->isChecked());
    });
}

// A period the user cleared is gone after the confirmation: not sent, not restored into the date
// edits, not saved with the options.
void TestFilterConfirm::blankPeriodEmptiesTheDates()
{
    withDialog([](TfrmFiltroTeste& d) {
        d.depIni->setText(QStringLiteral("01/03/2025"));
        d.depFim->setText(QStringLiteral("31/03/2025"));
        confirm(d);
    });
    // The confirmation stores the dates as eight digits, day, month, year, without separators:
    // 01/03/2025 becomes "01032025".
    QCOMPARE(unit::stDtIni, QStringLiteral("01032025"));
    QCOMPARE(unit::stDtFim, QStringLiteral("31032025"));

    withDialog([&](TfrmFiltroTeste& d) {
        // Shows that the period really was restored on opening; otherwise clearing the edits would
        // prove nothing.
        QCOMPARE(d.depIni->text(), QStringLiteral("01/03/2025"));
        d.depIni->clear();
        d.depFim->clear();
        env.server.clearRecordedCalls();
        confirm(d);
    });
    QCOMPARE(unit::stDtIni, QString());
    QCOMPARE(unit::stDtFim, QString());
    QCOMPARE(unit::stTDtTeste, QStringLiteral("T"));
    QCOMPARE(unit::Filtro.Periodo.stInicio, QString());
    QCOMPARE(unit::Filtro.Periodo.stFim, QString());
    QVERIFY(env.server.recordedCalls(QStringLiteral("GetAuxFiltro")).isEmpty());

    // Dates loaded with options go the same way.
    withDialog([](TfrmFiltroTeste& d) {
        QVERIFY(d.depIni->isBlank());
        QVERIFY(d.depFim->isBlank());
        d.storeOptionSet(QStringLiteral("março"),
                         {QStringLiteral("stDtFim=31032025"), QStringLiteral("stDtIni=01032025")});
        ListLookups lookups;
        lookups.pick({QStringLiteral("março")});
        d.btfLoadOpc->click();
        // Loading sets the unit's string but leaves the date edit blank. The confirmation reads
        // the edits, so the blank edit wins and the loaded date is gone afterwards.
        QCOMPARE(unit::stDtIni, QStringLiteral("01032025"));
        QVERIFY(d.depIni->isBlank());
        confirm(d);
    });
    QCOMPARE(unit::stDtIni, QString());

    withDialog([](TfrmFiltroTeste& d) {
        QVERIFY(d.depIni->isBlank());
        TextInput name(QStringLiteral("sem período"));
        d.btfSaveOpc->click();
        // With no criteria left all five strings are empty, and as an empty value leaves no entry,
        // the set is saved without any.
        QCOMPARE(d.loadOptionSet(QStringLiteral("sem período")), QStringList());
    });
}

// The evaluation screen's refresh rebuilds the filter from the dialog's criteria, so a candidate
// that newly meets a narrowing appears.
void TestFilterConfirm::refreshRebuildsTheFilter()
{
    withDialog([](TfrmFiltroTeste& d) {
        ListLookups lookups;
        choose(d, lookups, {}, {"001"}, {}, {}, {});
        confirm(d);
    });
    QCOMPARE(unit::stFiltro, QStringLiteral("_000001_000002"));

    // Gives candidate 000003 the test 001 directly in the database, behind the screen's back, so
    // that only a new GetAuxFiltro call can find it.
    QVERIFY2(env.server.exec(QStringLiteral(
                 "INSERT INTO TESTCAND (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND, NRNTTESTCAND, CDOPERADOR) "
                 "VALUES ('01', '000003', '001', '2025-07-01', '5', 'TESTE')")),
             qPrintable(env.server.errorString()));
    TfrmAvaliacao& screen = env.screen();
    screen.pgcPadrao->setActivePage(screen.tshPadrao);
    env.server.clearRecordedCalls();
    // Calls the button's handler directly, with no dialog open, so the criteria have to come from
    // the unit's state.
    screen.sbtVerificarClick(screen.sbtVerificar);
    // The row is deleted before any check, because a failed check returns from the test at once
    // and would leave the row for the tests that follow. The result is kept and verified last.
    const bool cleaned =
        env.server.exec(QStringLiteral("DELETE FROM TESTCAND WHERE CDEMPRESA = '01' AND CDCAND = '000003'"));

    QCOMPARE(unit::stFiltro, QStringLiteral("_000001_000002_000003"));
    QCOMPARE(codesOf(screen.cdsCandidato, QStringLiteral("CDCAND")),
             QStringList({"000001", "000002", "000003"}));
    const QList<RecordedCall> aux = env.server.recordedCalls(QStringLiteral("GetAuxFiltro"));
    QCOMPARE(aux.size(), 1);
    // The second argument is empty: the refresh sends the original criteria, not the candidates
    // found last time. Sending "_000001_000002" there would keep 000003 out.
    QCOMPARE(sentTexts(aux.front(), 8), QStringList({"01", "", "_001", "", "", "T", "", "T"}));
    QVERIFY(cleaned);
}

// The five entries come from the unit state at the moment of saving, in their order; an empty
// value leaves no entry.
void TestFilterConfirm::optionsSaved_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("tests");
    QTest::addColumn<QStringList>("situations");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("tests and period") << QStringList() << QStringList{"001"} << QStringList()
                                      << QStringList{"stTeste=_001", "stDtFim=31032025", "stDtIni=01032025"};
    QTest::newRow("every list") << QStringList{"000001"} << QStringList{"001", "002"} << QStringList{"02"}
                                << QStringList{"stCandidato=_000001", "stTeste=_001_002", "stSituacao=_02",
                                               "stDtFim=31032025", "stDtIni=01032025"};
}

void TestFilterConfirm::optionsSaved()
{
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, tests);
    QFETCH(QStringList, situations);
    QFETCH(QStringList, stored);

    withDialog([&](TfrmFiltroTeste& d) {
        ListLookups lookups;
        choose(d, lookups, candidates, tests, situations, QStringLiteral("01/03/2025"),
               QStringLiteral("31/03/2025"));
        // The confirmation carries the March dates into the unit's strings, and saving reads those
        // strings. The May dates typed in the second dialog stay in the edits and must not appear
        // in the stored set.
        confirm(d);
    });
    withDialog([&](TfrmFiltroTeste& d) {
        // Typed since the confirmation: not saved.
        d.depIni->setText(QStringLiteral("05/05/2025"));
        d.depFim->setText(QStringLiteral("06/05/2025"));
        // Supplies the name that the save button asks for, so it has to exist before the click.
        TextInput name(QStringLiteral("Minhas opções"));
        d.btfSaveOpc->click();
        QCOMPARE(d.loadOptionSet(QStringLiteral("Minhas opções")), stored);
        QVERIFY(d.storedOptionSets().contains(QStringLiteral("Minhas opções")));
    });
}

// Loading sets the five strings (a missing entry empties its string), selects "Lista" for a loaded
// candidate list, and changes nothing else until the next confirmation filters by it.
void TestFilterConfirm::optionsLoaded()
{
    // Leaves situation 01 confirmed, so there is a value for the loaded set to empty, as that set
    // has no stSituacao entry.
    withDialog([](TfrmFiltroTeste& d) {
        ListLookups lookups;
        choose(d, lookups, {}, {}, {"01"}, {}, {});
        confirm(d);
    });
    QCOMPARE(unit::stSituacao, QStringLiteral("_01"));

    withDialog([&](TfrmFiltroTeste& d) {
        // Stored ahead of "Lista de candidatos" but expected after it in the lookup, so the names
        // are offered in alphabetical order, not in order of storing.
        d.storeOptionSet(QStringLiteral("Outra"), {QStringLiteral("stTeste=_002")});
        d.storeOptionSet(QStringLiteral("Lista de candidatos"),
                         {QStringLiteral("stCandidato=_000002_000004"), QStringLiteral("stTeste=_003")});
        ListLookups lookups;
        // Cancelling the choice of a set changes nothing.
        lookups.cancel();
        QVERIFY(stoppedSilently([&] { d.btfLoadOpc->click(); }));
        QCOMPARE(unit::stSituacao, QStringLiteral("_01"));
        QVERIFY(d.rbtTCandidato->isChecked());

        lookups.pick({QStringLiteral("Lista de candidatos")});
        d.btfLoadOpc->click();
        // An exact comparison: sets saved by other tests must not be present here, or the offer
        // would hold more than these two names.
        QCOMPARE(lookups.seen.back().offered, QStringList({"Lista de candidatos", "Outra"}));
        QCOMPARE(unit::stCandidato, QStringLiteral("_000002_000004"));
        QCOMPARE(unit::stTeste, QStringLiteral("_003"));
        QCOMPARE(unit::stSituacao, QString());
        QCOMPARE(unit::stDtIni, QString());
        QCOMPARE(unit::stDtFim, QString());
        QVERIFY(d.rbtCandidato->isChecked());
        QVERIFY(d.btnCandidato->isEnabled());
        // The "T" for all candidates is dropped on loading, since a candidate list is now in
        // force.
        QCOMPARE(unit::stTCandidato, QString());
        // The other groups keep their selection.
        QVERIFY(d.rbtTTeste->isChecked());
        QVERIFY(d.rbtSituacao->isChecked());

        select(d.rbtTSituacao);
        env.server.clearRecordedCalls();
        confirm(d);
    });
    QVERIFY(env.server.recordedCalls(QStringLiteral("GetAuxFiltro")).isEmpty());
    const QList<RecordedCall> cand = env.server.recordedCalls(QStringLiteral("GetCandidato"));
    QCOMPARE(cand.size(), 1);
    QCOMPARE(sentTexts(cand.front(), 3), QStringList({"_000002_000004", "01", ""}));
    // Tests on "Todos": the loaded test list is dropped by the confirmation.
    QCOMPARE(unit::stTeste, QString());
    QCOMPARE(codesOf(env.screen().cdsCandidato, QStringLiteral("CDCAND")), QStringList({"000002", "000004"}));
}

void TestFilterConfirm::optionsNothingToLoad()
{
    withDialog([](TfrmFiltroTeste& d) {
        // A value set by hand, so the check at the end can tell that a load with no stored set
        // left the strings alone and did not empty them.
        unit::stTeste = QStringLiteral("_001");
        MessageRecorder msgs;
        // With no set to offer, the click shows one message and goes no further; no lookup answer
        // is prepared because none should be asked for.
        QVERIFY(stoppedSilently([&] { d.btfLoadOpc->click(); }));
        QCOMPARE(msgs.shown.size(), size_t(1));
        QCOMPARE(unit::stTeste, QStringLiteral("_001"));
    });
}

// Provides a main function with a QApplication, which the widgets need. The class with Q_OBJECT is
// declared in this source file and not in a header, so the generated moc code is included after
// it.
QTEST_MAIN(TestFilterConfirm)
#include "test_filter_confirm.moc"
