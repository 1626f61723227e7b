// What a grid's list offers besides editing: sorting by a click on a title, type-ahead on a
// field, and the row count label.
#include "framework/widgets/db_count_label.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_title_sort.h"
#include "framework/widgets/grid_type_ahead.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"
#include "core/packet_json.h"
#include "row_codes.h"

#include <QApplication>
#include <QTest>
#include <memory>

using namespace qrv;
using core::ClientDataSet;
using core::FieldType;

namespace {

// Checks a list of six names in a real grid by sending it mouse clicks and keys, then reading the
// data set behind it. A test that needs rows builds its own Fixture: packet rows go into the data
// set and through the data source to the grid, while the sort and type-ahead helpers turn input
// into a new row order or a new current record. Results are read as candidate codes, for the whole
// list or the current record. The loaded order differs from the alphabetical one, so the codes
// tell which order was used.
const QStringList kNames = {QStringLiteral("Ana Paula"), QStringLiteral("Bruno"), QStringLiteral("Álvaro"),
                            QStringLiteral("Daniel"),    QStringLiteral("Dalva"), QStringLiteral("Fábio")};

// A candidate list 01..06 of kNames in a read-only grid, with sorting and type-ahead on the names.
struct Fixture {
    ClientDataSet ds;
    core::DataSource src;
    fw::DBGrid grid;
    fw::GridTypeAhead* typeAhead = nullptr;
    // The fields are defined before the packet is loaded, and the packet repeats their names,
    // types and sizes. The grid and both helpers are attached while the set has no rows yet.
    Fixture()
    {
        ds.addField("CDCAND", FieldType::String, 12);
        ds.addField("NMCANDI", FieldType::String, 40);
        src.setDataSet(&ds);
        grid.setDataSource(&src);
        grid.setReadOnly(true);
        grid.addColumn(QStringLiteral("CDCAND"), QStringLiteral("Código"), 60);
        grid.addColumn(QStringLiteral("NMCANDI"), QStringLiteral("Nome"), 150);
        new fw::GridTitleSort(grid);
        typeAhead = new fw::GridTypeAhead(grid, QStringLiteral("NMCANDI"));
        core::Packet p;
        p.fields = {{"CDCAND", FieldType::String, 12}, {"NMCANDI", FieldType::String, 40}};
        // Codes count from 1, so i = 2 pairs "03" with Álvaro. The fixed leading zero gives two
        // digits for up to nine names.
        for (int i = 0; i < kNames.size(); ++i)
            p.rows.push_back({QStringLiteral("0%1").arg(i + 1), kNames[i]});
        ds.setDataJson(core::encodePacket(p));
        grid.resize(300, 200);
        grid.show();
    }
    QString codes() const { return qrv::test::rowCodes(ds); }
    QString current() const { return ds.fieldByName("CDCAND").asString(); }
    // The click goes to the viewport, because the title rectangle is in viewport coordinates. The
    // title must lie within the shown area: the two columns take 60 + 150 of the 300 pixels.
    void clickTitle(int column)
    {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.titleRect(column).center());
    }
};

} // namespace

Q_DECLARE_METATYPE(QStyleOptionHeader::SortIndicator)

class TestGridLists : public QObject {
    Q_OBJECT
private slots:
    // Ascending, descending, then the loaded order again; the arrow follows, the record stays.
    void titleClicksCycleTheOrder()
    {
        Fixture f;
        f.ds.setRecNo(4); // Daniel
        // Sorting disregards the accent: Álvaro (03) comes before Ana Paula (01), whereas by plain
        // character codes it would come last. Dalva (05) precedes Daniel (04).
        const QStringList orders = {"03 01 02 05 04 06", "06 04 05 02 01 03", "01 02 03 04 05 06"};
        const QList<QStyleOptionHeader::SortIndicator> arrows = {
            QStyleOptionHeader::SortUp, QStyleOptionHeader::SortDown, QStyleOptionHeader::None};
        for (int i = 0; i < 3; ++i) {
            f.clickTitle(1);
            QCOMPARE(f.codes(), orders[i]);
            QCOMPARE(fw::sortIndicatorOf(f.grid.column(1)), arrows[i]);
            QCOMPARE(fw::sortIndicatorOf(f.grid.column(0)), QStyleOptionHeader::None);
            // Daniel stays current while his row moves from 4th to 5th (ascending), to 2nd
            // (descending) and back to 4th.
            QCOMPARE(f.current(), QStringLiteral("04"));
        }
        f.clickTitle(1);
        f.clickTitle(0); // another column starts ascending again
        // Ascending by code looks the same as the loaded order, so only the arrows below prove
        // that column 0 is sorted.
        QCOMPARE(f.codes(), QStringLiteral("01 02 03 04 05 06"));
        QCOMPARE(fw::sortIndicatorOf(f.grid.column(0)), QStyleOptionHeader::SortUp);
        QCOMPARE(fw::sortIndicatorOf(f.grid.column(1)), QStyleOptionHeader::None);
    }

    void aScreensOwnTitleHandlerStillRuns()
    {
        Fixture f;
        fw::DBGrid other;
        int clicks = 0;
        // The handler is set before the sort helper is attached, so the helper has to call it as
        // well as sort.
        other.OnTitleClick = [&](fw::DBGrid&, fw::GridColumn&) { ++clicks; };
        other.setDataSource(&f.src);
        other.addColumn(QStringLiteral("NMCANDI"));
        new fw::GridTitleSort(other);
        other.resize(200, 100);
        other.show();
        QTest::mouseClick(other.viewport(), Qt::LeftButton, {}, other.titleRect(0).center());
        QCOMPARE(clicks, 1);
        // The sort field is an index into the data set: NMCANDI is field 1 there, although it is
        // column 0 of this grid.
        QCOMPARE(f.ds.sortField(), 1);
    }

    void typingMovesToTheFirstNameStartingWithIt_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::newRow("one letter") << false << "d"
                                    << "04";
        // The keys add up: "d" and "da" both find Daniel (04), and only "dal" moves on to Dalva
        // (05).
        QTest::newRow("more letters") << false << "dal"
                                      << "05";
        QTest::newRow("case and accents ignored") << false << "FAB"
                                                  << "06";
        QTest::newRow("accent in the name") << false << "alv"
                                            << "03";
        QTest::newRow("with a blank") << false << "ana p"
                                      << "01";
        // "d" moves to Daniel (04); "dx" matches nobody, so the record found last is kept.
        QTest::newRow("no longer match stays") << false << "dx"
                                               << "04";
        QTest::newRow("no match at all stays") << false << "z"
                                               << "01";
        // Sorted by name, Álvaro (03) is the first match; in the loaded order it would be Ana
        // Paula (01).
        QTest::newRow("first in the order shown") << true << "a"
                                                  << "03";
    }
    void typingMovesToTheFirstNameStartingWithIt()
    {
        QFETCH(bool, sorted);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        Fixture f;
        if (sorted)
            f.ds.sortBy(1);
        f.ds.first();
        QTest::keyClicks(&f.grid, typed);
        QCOMPARE(f.current(), code);
    }

    void aPauseStartsANewSearch()
    {
        Fixture f;
        QTest::keyClicks(&f.grid, QStringLiteral("d"));
        QCOMPARE(f.current(), QStringLiteral("04"));
        // The wait must exceed the pause, or the next key would extend the old text; the 150 ms
        // are a margin for the timer.
        QTest::qWait(fw::GridTypeAhead::kPauseMs + 150);
        QTest::keyClicks(&f.grid, QStringLiteral("a"));
        QCOMPARE(f.current(), QStringLiteral("01")); // "a", not "da"
        QCOMPARE(f.typeAhead->typed(), QStringLiteral("a"));
    }

    void nothingMovesWhileEditingOrWithModifiers()
    {
        Fixture f;
        QTest::keyClick(&f.grid, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(f.current(), QStringLiteral("01"));
        // The grid is read-only, so editing is started on the data set itself. Finding it still in
        // Edit afterwards shows that the key neither moved nor posted the record.
        f.ds.edit();
        QTest::keyClicks(&f.grid, QStringLiteral("d"));
        QCOMPARE(f.current(), QStringLiteral("01"));
        QCOMPARE(f.ds.state(), core::DataSetState::Edit);
    }

    void countTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // Zero takes the plural and only 1 the singular.
        QTest::newRow("none") << qint64(0) << "0 candidatos";
        QTest::newRow("one") << qint64(1) << "1 candidato";
        QTest::newRow("thousands") << qint64(1234) << "1.234 candidatos";
        QTest::newRow("a million") << qint64(1000000) << "1.000.000 candidatos";
    }
    void countTexts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(
            fw::DBCountLabel::countText(count, QStringLiteral("candidato"), QStringLiteral("candidatos")),
            text);
    }

    void theCountFollowsTheList()
    {
        Fixture f;
        fw::DBCountLabel label(nullptr, QStringLiteral("lblContagem"));
        label.setSource(&f.src, QStringLiteral("avaliação"), QStringLiteral("avaliações"));
        QCOMPARE(label.text(), QStringLiteral("6 avaliações"));
        f.ds.deleteRecord();
        QCOMPARE(label.text(), QStringLiteral("5 avaliações"));
        f.ds.setDataJson(core::encodePacket(core::Packet{
            {{"CDCAND", FieldType::String, 12}, {"NMCANDI", FieldType::String, 40}}, {{"09", "Ivo"}}}));
        QCOMPARE(label.text(), QStringLiteral("1 avaliação"));
        // A closed set shows no text at all, which differs from an open set with no rows.
        f.ds.close();
        QCOMPARE(label.text(), QString());
    }
};

QTEST_MAIN(TestGridLists)
#include "test_grid_lists.moc"
