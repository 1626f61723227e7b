// Lookups: Pesquisar_Plus, PesquisaLista and Procura, through the test hook and through the real
// dialogs answered from a timer; the lookup button.
#include "gui_test.h"
#include "message_recorder.h"
#include "when_modal.h"

#include "framework/dialogs/btn_pesquisa.h"
#include "framework/dialogs/lookup.h"
#include "framework/dialogs/lookup_dialog.h"
#include "framework/services/abort.h"
#include "framework/services/guard.h"
#include "framework/widgets/data_set_model.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

using namespace qrv::fw;
using qrv::core::ClientDataSet;
using qrv::core::DataSource;
using qrv::core::FieldType;
using qrv::test::MessageRecorder;
using qrv::test::whenModal;

namespace {

// Row n takes entry (n - 1) % 6, so the order matters to the tests: Bruno falls on rows 2 and 8,
// Érica on 5, and Fábio on 6 and 99996. Adding or moving a name shifts the record numbers expected
// below.
const QStringList kNames{QStringLiteral("Ana Lima"),    QStringLiteral("Bruno Reis"),
                         QStringLiteral("Célia Prado"), QStringLiteral("Davi Souza"),
                         QStringLiteral("Érica Nunes"), QStringLiteral("Fábio Melo")};

// Codes 000001.. with the names above (repeated, numbered, for longer lists).
void fill(ClientDataSet& cds, int rows)
{
    // The packet borrows its layout from the data set, so the fields must have been added before
    // this runs, the code first and the name second, as each row is pushed in that order.
    qrv::core::Packet p;
    p.fields = cds.fieldDefs();
    for (int i = 1; i <= rows; ++i) {
        QString name = kNames[(i - 1) % kNames.size()];
        // A list of up to six rows keeps the bare names. In a longer one every row gets its
        // number, the first six too, which makes each name unique: row 598 is "Davi Souza 598".
        if (rows > kNames.size())
            name += QStringLiteral(" %1").arg(i);
        // The code is the row number padded to six digits, so row 4 has "000004". Tests can
        // therefore read a record number straight from a code.
        p.rows.push_back({QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), name});
    }
    cds.setData(p);
}

// A loaded list with its data source. The data source is declared after the data set it points at,
// so it is destroyed first. The scroll handler captures this, so an instance must stay where it
// was built.
struct List {
    ClientDataSet cds;
    DataSource dts;
    int scrolls = 0;
    explicit List(int rows = 6)
    {
        cds.addField(QStringLiteral("CDCAND"), FieldType::String, 12).displayLabel = QStringLiteral("Código");
        cds.addField(QStringLiteral("NMCANDI"), FieldType::String, 40).displayLabel = QStringLiteral("Nome");
        dts.setDataSet(&cds);
        fill(cds, rows);
        // Attached after the fill, so that any scrolling done by the load itself is not counted.
        cds.AfterScroll = [this](ClientDataSet&) { ++scrolls; };
    }
};

// Gives null when the modal widget is of another class. The callbacks use the result unchecked, so
// the object name passed to whenModal has to be that of a LookupDialog.
LookupDialog* lookupDialog(QWidget* w)
{
    return qobject_cast<LookupDialog*>(w);
}

} // namespace

// Each lookup is driven in one of two ways. With a hook set, the request goes to the test's lambda
// and its answer is applied as if the user had given it. Without one the real dialog opens, and
// the callback left with whenModal works it by keyboard. That callback must be registered before
// the lookup call, because the call does not return until the dialog is closed.
class TestLookups : public qrv::test::GuiTest {
    Q_OBJECT
    QStringList m_errors;

private slots:
    void init()
    {
        m_errors.clear();
        setErrorDisplay([this](const QString& t) { m_errors << t; });
    }
    void cleanup()
    {
        // The hooks capture locals of the test that set them by reference, so they must not
        // outlive it. A hook left in place would also answer the next test's lookup instead of
        // letting its dialog open.
        setLookupHook({});
        setErrorDisplay({});
    }

    void codeListString()
    {
        // Each code is written with an underscore before it. Splitting skips empty parts, so
        // doubled or trailing underscores add no blank codes: "__7_" gives just "7".
        QCOMPARE(splitCodeList(QStringLiteral("_001_004")), (QStringList{"001", "004"}));
        QCOMPARE(splitCodeList(QString()), QStringList());
        QCOMPARE(splitCodeList(QStringLiteral("__7_")), QStringList{"7"});
        QCOMPARE(joinCodeList({"001", "004"}), QStringLiteral("_001_004"));
        QCOMPARE(joinCodeList({}), QString());
    }

    // ---- single choice ----
    void singleChoiceThroughTheHook()
    {
        List l;
        l.cds.setRecNo(2);
        // The move to row 2 may already have run AfterScroll. Starting again from zero leaves the
        // pick's own move as the one thing counted.
        l.scrolls = 0;
        LookupRequest seen;
        setLookupHook([&](const LookupRequest& r) {
            seen = r;
            LookupAnswer a;
            a.accepted = true;
            // Rows in an answer are record numbers counted from 1, so 5 becomes recNo 5.
            a.rows = {5};
            return a;
        });
        // The last argument chooses where the lookup opens. True asks for the current row, 2 here;
        // the second call below passes false and is given row 1, although the data set then stands
        // on 5.
        QVERIFY(Pesquisar_Plus(l.dts, QStringLiteral("Candidato"), false, true));
        QCOMPARE(seen.kind, LookupKind::Single);
        QCOMPARE(seen.title, QStringLiteral("Candidato"));
        QCOMPARE(seen.currentRow, 2); // opens on the current row
        QCOMPARE(l.cds.recNo(), 5);
        QCOMPARE(l.scrolls, 1);

        setLookupHook([&](const LookupRequest& r) {
            seen = r;
            // A default answer is not accepted, which stands for cancelling: the call returns
            // false, the row stays at 5 and no further scroll is counted.
            return LookupAnswer{};
        });
        QVERIFY(!Pesquisar_Plus(l.dts, QStringLiteral("Candidato"), false, false));
        QCOMPARE(seen.currentRow, 1);
        QCOMPARE(l.cds.recNo(), 5);
        QCOMPARE(l.scrolls, 1);
    }

    void singleChoiceDialogSearchesAsYouTypeAndEnterPicks()
    {
        List l;
        QString title;
        // A failing check returns from this lambda and not from the test. The title is copied out
        // so that it can be compared once the dialog has closed.
        whenModal(QStringLiteral("frmPesquisa"), [&](QWidget* w) {
            title = w->windowTitle();
            auto* box = w->findChild<QLineEdit*>(QStringLiteral("edtPesquisa"));
            QVERIFY(w->findChild<QTableView*>(QStringLiteral("dbgPesquisa")));
            QVERIFY(w->findChild<QDialogButtonBox*>());
            QTest::keyClicks(box, QStringLiteral("erica")); // accents and case ignored
            QTest::keyClick(box, Qt::Key_Return);
        });
        QVERIFY(Pesquisar_Plus(l.dts, QStringLiteral("Candidato"), false, true));
        QCOMPARE(title, QStringLiteral("Candidato"));
        QCOMPARE(l.cds.fieldByName(QStringLiteral("NMCANDI")).asString(), QStringLiteral("Érica Nunes"));

        // Arrow keys in the search box move in the grid; Esc cancels and the row stays.
        l.cds.setRecNo(2);
        whenModal(QStringLiteral("frmPesquisa"), [&](QWidget* w) {
            auto* d = lookupDialog(w);
            QCOMPARE(d->currentRecNo(), 2);
            QTest::keyClick(d->searchBox(), Qt::Key_Down);
            QCOMPARE(d->currentRecNo(), 3);
            QTest::keyClick(d->searchBox(), Qt::Key_Escape);
        });
        QVERIFY(!Pesquisar_Plus(l.dts, QStringLiteral("Candidato"), false, true));
        QCOMPARE(l.cds.recNo(), 2);
    }

    void singleChoiceDialogCanFilterRows()
    {
        List l(600);
        whenModal(QStringLiteral("frmPesquisa"), [&](QWidget* w) {
            auto* d = lookupDialog(w);
            QCOMPARE(d->model()->rowCount(), 600);
            // Row 59 does not match although its number starts the same way: (59 - 1) % 6 is 4,
            // which makes it an Érica Nunes.
            QTest::keyClicks(d->searchBox(), QStringLiteral("davi souza 59"));
            // Of 590..599 only 592 and 598 carry that name.
            QCOMPARE(d->model()->rowCount(), 2);
            // The arrow walks the filtered rows, so one step goes from 592 to 598. The key after
            // it is the keypad's Enter, which must accept just as Return does in the other tests.
            QTest::keyClick(d->searchBox(), Qt::Key_Down);
            QTest::keyClick(d->searchBox(), Qt::Key_Enter);
        });
        // The third argument turns on filtering; with false, as in the test before, typing moves
        // to the match and the rows all stay.
        QVERIFY(Pesquisar_Plus(l.dts, QStringLiteral("Candidato"), true, false));
        QCOMPARE(l.cds.fieldByName(QStringLiteral("NMCANDI")).asString(), QStringLiteral("Davi Souza 598"));
    }

    void longListsSearchToTheEnd()
    {
        List l(100000);
        whenModal(QStringLiteral("frmPesquisa"), [&](QWidget* w) {
            auto* d = lookupDialog(w);
            // This text matches the code column, so the search is not limited to names.
            QTest::keyClicks(d->searchBox(), QStringLiteral("099999"));
            QCOMPARE(d->currentRecNo(), 99999);
            d->searchBox()->clear();
            // Shorter beginnings match much earlier rows, "fabio melo" alone already row 6, so the
            // search must be repeated as the text grows until it reaches 99996.
            QTest::keyClicks(d->searchBox(), QStringLiteral("fabio melo 99996"));
            QCOMPARE(d->currentRecNo(), 99996);
            QTest::keyClick(d->searchBox(), Qt::Key_Return);
        });
        QVERIFY(Pesquisar_Plus(l.dts, QStringLiteral("Candidato"), false, false));
        QCOMPARE(l.cds.recNo(), 99996);
    }

    // ---- multiple choice ----
    void multipleChoiceThroughTheHook_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("keepUnlisted");
        QTest::addColumn<QList<int>>("premarked");
        QTest::addColumn<QList<int>>("answer");
        QTest::addColumn<QString>("result");
        // The answer names row 4 before row 2, yet the resulting string is in ascending order.
        QTest::newRow("empty list, two picked")
            << "" << false << QList<int>{} << QList<int>{4, 2} << "_000002_000004";
        // The order of the incoming codes does not matter either: 5 before 1 is pre-marked as rows
        // 1 and 5.
        QTest::newRow("list pre-marks its codes")
            << "_000005_000001" << false << QList<int>{1, 5} << QList<int>{1, 5} << "_000001_000005";
        QTest::newRow("unmark everything") << "_000003" << false << QList<int>{3} << QList<int>{} << "";
        QTest::newRow("codes not listed are dropped")
            << "_000002_999999" << false << QList<int>{2} << QList<int>{2, 6} << "_000002_000006";
        // Keeping applies to codes that have no row. 999999 survives and goes after the picked
        // code, while 000002 has a row that was unmarked and is therefore removed.
        QTest::newRow("codes not listed are kept")
            << "_000002_999999" << true << QList<int>{2} << QList<int>{6} << "_000006_999999";
    }
    void multipleChoiceThroughTheHook()
    {
        QFETCH(QString, list);
        QFETCH(bool, keepUnlisted);
        QFETCH(QList<int>, premarked);
        QFETCH(QList<int>, answer);
        QFETCH(QString, result);
        List l;
        l.cds.setRecNo(3);
        std::vector<int> seen;
        setLookupHook([&](const LookupRequest& r) {
            seen = r.marked;
            LookupAnswer a;
            a.accepted = true;
            a.rows.assign(answer.begin(), answer.end());
            return a;
        });
        // The string is both input and output: its codes decide the pre-marked rows, and accepting
        // overwrites it with the new choice.
        QVERIFY(
            PesquisaLista(l.dts, QStringLiteral("CDCAND"), QStringLiteral("Candidato"), keepUnlisted, list));
        QCOMPARE(QList<int>(seen.begin(), seen.end()), premarked);
        QCOMPARE(list, result);
        QCOMPARE(l.cds.recNo(), 3); // the multiple list never moves the data set
    }

    void multipleChoiceCancelledLeavesTheList()
    {
        List l;
        QString list = QStringLiteral("_000002");
        setLookupHook([](const LookupRequest&) { return LookupAnswer{}; });
        QVERIFY(!PesquisaLista(l.dts, QStringLiteral("CDCAND"), QStringLiteral("Candidato"), false, list));
        QCOMPARE(list, QStringLiteral("_000002"));
    }

    void multipleChoiceDialogMarksWithSpace()
    {
        List l;
        QString list = QStringLiteral("_000002");
        whenModal(QStringLiteral("frmPesquisaLista"), [&](QWidget* w) {
            auto* d = lookupDialog(w);
            QCOMPARE(d->marked(), std::vector<int>{2});
            QCOMPARE(d->currentRecNo(), 2); // opens on the first marked row
            QTest::keyClick(d->searchBox(), Qt::Key_Down);
            QTest::keyClick(d->searchBox(), Qt::Key_Space); // empty search box: marks row 3
            QTest::keyClicks(d->searchBox(), QStringLiteral("fab"));
            QCOMPARE(d->currentRecNo(), 6);
            // With text in the search box the marking goes on from the grid, where Space toggles
            // the current row: 6 is marked, then 5 is marked and unmarked.
            d->grid()->setFocus();
            QTest::keyClick(d->grid(), Qt::Key_Space);
            QTest::keyClick(d->grid(), Qt::Key_Up);
            QTest::keyClick(d->grid(), Qt::Key_Space); // row 5
            QTest::keyClick(d->grid(), Qt::Key_Space); // and off again
            QCOMPARE(d->marked(), (std::vector<int>{2, 3, 6}));
            QTest::keyClick(d->grid(), Qt::Key_Return);
        });
        QVERIFY(PesquisaLista(l.dts, QStringLiteral("CDCAND"), QStringLiteral("Teste"), false, list));
        QCOMPARE(list, QStringLiteral("_000002_000003_000006"));

        whenModal(QStringLiteral("frmPesquisaLista"), [&](QWidget* w) {
            auto* d = lookupDialog(w);
            // All six rows are marked in the model before Esc, so the unchanged string shows that
            // marks reach the caller through accepting alone.
            d->model()->setAllMarked(true);
            QTest::keyClick(d->searchBox(), Qt::Key_Escape);
        });
        QVERIFY(!PesquisaLista(l.dts, QStringLiteral("CDCAND"), QStringLiteral("Teste"), false, list));
        QCOMPARE(list, QStringLiteral("_000002_000003_000006"));
    }

    void multipleChoiceOverAClosedListOffersNothing()
    {
        ClientDataSet cds;
        cds.addField(QStringLiteral("CDTESTE"), FieldType::String, 3);
        DataSource dts;
        dts.setDataSet(&cds);
        QString list = QStringLiteral("_001");
        whenModal(QStringLiteral("frmPesquisaLista"), [&](QWidget* w) {
            QCOMPARE(lookupDialog(w)->model()->rowCount(), 0);
            QTest::keyClick(lookupDialog(w)->searchBox(), Qt::Key_Return);
        });
        // Accepting counts as success even with no rows. Code 001 has no row to match and unlisted
        // codes are not kept, so the string ends up empty.
        QVERIFY(PesquisaLista(dts, QStringLiteral("CDTESTE"), QStringLiteral("Teste"), false, list));
        QCOMPARE(list, QString());
    }

    // ---- search ----
    void searchDialogMovesToEachMatch()
    {
        // Twelve rows repeat the six names once, which puts Bruno on 2 and 8 and gives the search
        // a second match and a point to wrap from.
        List l(12);
        int searches = 0;
        whenModal(QStringLiteral("frmProcura"), [&](QWidget* w) {
            auto* field = w->findChild<QComboBox*>(QStringLiteral("cmbCampo"));
            auto* text = w->findChild<QLineEdit*>(QStringLiteral("edtProcura"));
            field->setCurrentIndex(field->findData(QStringLiteral("NMCANDI")));
            QTest::keyClicks(text, QStringLiteral("bruno"));
            QTest::keyClick(text, Qt::Key_Return);
            // The search dialog stays open and moves the data set itself, so the position is read
            // between keystrokes. Each right position adds 1, and the total of 3 is checked after
            // the dialog has closed.
            searches += l.cds.recNo() == 2;
            QTest::keyClick(text, Qt::Key_Return); // the next one, "Bruno Reis 8"
            searches += l.cds.recNo() == 8;
            QTest::keyClick(text, Qt::Key_Return); // wraps to the first again
            searches += l.cds.recNo() == 2;
            QTest::keyClick(text, Qt::Key_Escape);
        });
        QVERIFY(Procura(l.cds));
        QCOMPARE(searches, 3);
    }

    void searchThroughTheHookSaysWhenNothingMatches()
    {
        List l;
        MessageRecorder rec;
        setLookupHook([](const LookupRequest& r) {
            LookupAnswer a;
            // Accepting just the search kind makes the call fail if it should ask for any other
            // kind of lookup.
            a.accepted = r.kind == LookupKind::Search;
            a.searchField = QStringLiteral("CDCAND");
            a.searchText = QStringLiteral("000004");
            return a;
        });
        QVERIFY(Procura(l.cds));
        QCOMPARE(l.cds.recNo(), 4);
        setLookupHook([](const LookupRequest&) {
            LookupAnswer a;
            a.accepted = true;
            a.searchField = QStringLiteral("NMCANDI");
            a.searchText = QStringLiteral("Zé");
            return a;
        });
        QVERIFY(!Procura(l.cds));
        QCOMPARE(l.cds.recNo(), 4);
        QCOMPARE(rec.lastKind(), MsgKind::Information);
    }

    // ---- lookup button ----
    void lookupButtonRunsAfterOnlyWhenARowWasPicked()
    {
        List l;
        QWidget box;
        // Declared after its parent, so the button is destroyed first and detaches itself; the
        // parent then has no stack object left to delete.
        TBtnPesquisa btn(&box, QStringLiteral("btnSituacao"));
        QLineEdit associate(&box);
        associate.move(30, 0);
        btn.Associate = &associate;
        btn.DataSource = &l.dts;
        // This text serves twice: as the title of the lookup and inside the message for an empty
        // list.
        btn.EmptyError = QStringLiteral("Situação");
        QStringList events;
        btn.OnBeforePesq = [&](QObject* s, bool& proceed) {
            events << QStringLiteral("before:") + s->objectName();
            QVERIFY(proceed);
        };
        btn.OnAfterPesq = [&](QObject*) {
            events << QStringLiteral("after:") + l.cds.fieldByName(QStringLiteral("CDCAND")).asString();
        };
        box.show();
        QCOMPARE(btn.size(), QSize(21, 21));

        // The hook reads this variable at each click. 4 accepts row 4; 0 makes the answer a
        // cancel, and then the After handler must not run.
        int pick = 4;
        setLookupHook([&](const LookupRequest& r) {
            LookupAnswer a;
            a.accepted = pick > 0;
            a.rows = {pick};
            // QCOMPARE contains a bare return, which does not compile in a lambda that returns a
            // value, so it gets a void lambda of its own.
            [&] { QCOMPARE(r.title, QStringLiteral("Situação")); }();
            return a;
        });
        QTest::mouseClick(&btn, Qt::LeftButton);
        pick = 0;
        QTest::mouseClick(&btn, Qt::LeftButton);
        QCOMPARE(events, (QStringList{"before:btnSituacao", "after:000004", "before:btnSituacao"}));
        QCOMPARE(l.cds.recNo(), 4);

        // Before may refuse; an empty list is an error and opens nothing.
        events.clear();
        btn.OnBeforePesq = [&](QObject*, bool& proceed) { proceed = false; };
        QVERIFY(!btn.pesquisar());
        // The refusing handler has to go, or it could stop the next call before the empty list is
        // noticed.
        btn.OnBeforePesq = nullptr;
        l.cds.close();
        MessageRecorder rec;
        QVERIFY_THROWS_EXCEPTION(Abort, btn.pesquisar());
        QCOMPARE(rec.lastText(), QStringLiteral("Não há registros de Situação para pesquisar."));
        // The recording Before handler was replaced above, so an entry here could come from the
        // After handler alone.
        QVERIFY(events.isEmpty());
    }
};

QTEST_MAIN(TestLookups)
#include "test_lookups.moc"
