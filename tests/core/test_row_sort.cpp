// The order of a client data set's rows: sorting by a field, back to the loaded order, across
// loads and edits.
#include "core/client_data_set.h"
#include "core/field.h"
#include "core/packet_json.h"
#include "core/text_fold.h"
#include "row_codes.h"

#include <QTest>

using namespace qrv::core;

namespace {

// One packet row written as literals. A null name or date pointer becomes an invalid QVariant in
// packetOf, so a missing value stays distinct from an empty string.
struct Row {
    const char* code;
    const char* name; // nullptr: null
    const char* date; // nullptr: null
};

// The three fields stand in the same order as Fixture adds them, so column numbers mean the same
// with or without persistent fields: 0 is CDCAND, 1 is NMCANDI, 2 is DTAVALCAND.
std::string packetOf(const std::vector<Row>& rows)
{
    Packet p;
    p.fields = {{"CDCAND", FieldType::String, 12},
                {"NMCANDI", FieldType::String, 40},
                {"DTAVALCAND", FieldType::DateTime, 0}};
    for (const Row& r : rows)
        p.rows.push_back({QString::fromUtf8(r.code),
                          r.name ? QVariant(QString::fromUtf8(r.name)) : QVariant(),
                          r.date ? QVariant(QDateTime::fromString(QString::fromLatin1(r.date), Qt::ISODate))
                                 : QVariant()});
    return encodePacket(p);
}

// Ties on purpose: "Ana"/"ana" by name, 01/04 by date; an accent and a null in each column.
const std::vector<Row> kRows = {
    {"01", "bruno", "2025-03-01T00:00:00"},  {"02", "Ana", nullptr},
    {"03", "Álvaro", "2025-01-15T00:00:00"}, {"04", "ana", "2025-03-01T00:00:00"},
    {"05", nullptr, "2024-12-31T00:00:00"},  {"06", "Carla", "2025-02-10T00:00:00"},
};

// A data set with persistent fields, loaded with kRows, that records its scrolls. The AfterScroll
// handler captures this, so a Fixture must stay where it was built: a copy would still count into
// the original.
struct Fixture {
    ClientDataSet ds;
    int scrolls = 0;
    QString scrolledTo;
    Fixture()
    {
        ds.addField("CDCAND", FieldType::String, 12);
        ds.addField("NMCANDI", FieldType::String, 40);
        ds.addField("DTAVALCAND", FieldType::DateTime);
        ds.AfterScroll = [this](ClientDataSet& s) {
            ++scrolls;
            scrolledTo = s.fieldByName("CDCAND").asString();
        };
        ds.setDataJson(packetOf(kRows));
        // A load scrolls to its first row, so the count is cleared here for tests to see only
        // their own scrolls. scrolledTo is not cleared.
        scrolls = 0;
    }
    QString codes() const { return qrv::test::rowCodes(ds); }
    QString current() const { return ds.fieldByName("CDCAND").asString(); }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test that needs a data set builds its own, so none depends on what another
// left behind.
class TestRowSort : public QObject {
    Q_OBJECT
private slots:
    void sortsByTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("codes");
        // Names: case and accents ignored, null first, ties in the loaded order either way.
        QTest::newRow("name") << "NMCANDI" << false << "05 03 02 04 01 06";
        // Descending reverses the keys but not the ties: 02 (Ana) still comes before 04 (ana),
        // where a plain reversal of the ascending list would give 04 02.
        QTest::newRow("name descending") << "NMCANDI" << true << "06 01 02 04 03 05";
        // 02 has no date and leads, then 05 (2024-12-31), 03 (January), 06 (February), and last 01
        // and 04, which share 1 March.
        QTest::newRow("date") << "DTAVALCAND" << false << "02 05 03 06 01 04";
        QTest::newRow("date descending") << "DTAVALCAND" << true << "01 04 06 03 05 02";
        QTest::newRow("code descending") << "CDCAND" << true << "06 05 04 03 02 01";
    }
    void sortsByTheField()
    {
        QFETCH(QString, field);
        QFETCH(bool, descending);
        QFETCH(QString, codes);
        Fixture f;
        f.ds.sortBy(f.ds.fieldByName(field).index(), descending);
        QCOMPARE(f.codes(), codes);
        QCOMPARE(f.ds.sortField(), f.ds.fieldByName(field).index());
        QCOMPARE(f.ds.sortDescending(), descending);
    }

    void sortingKeepsTheCurrentRecordWithoutAScroll()
    {
        Fixture f;
        // In the loaded order position 3 is 03. Sorted by name the rows run 05 03 02 04 01 06, so
        // the same record must then report position 2, and 3 again once the sort is cleared.
        f.ds.setRecNo(3);
        // Moving the cursor may itself scroll; the reset leaves only what sortBy and clearSort
        // cause, which must be nothing.
        f.scrolls = 0;
        f.ds.sortBy(1);
        QCOMPARE(f.current(), QStringLiteral("03"));
        QCOMPARE(f.ds.recNo(), 2);
        f.ds.clearSort();
        QCOMPARE(f.codes(), QStringLiteral("01 02 03 04 05 06"));
        QCOMPARE(f.ds.recNo(), 3);
        // Field indexes start at 0, so -1 stands for no sort.
        QCOMPARE(f.ds.sortField(), -1);
        QCOMPARE(f.scrolls, 0);
        f.ds.next(); // the cursor is not stuck at an end after a re-order
        QCOMPARE(f.current(), QStringLiteral("04"));
    }

    void theSortHoldsAcrossLoads()
    {
        Fixture f;
        // Set before the load, so the new rows have to arrive already sorted: Zélia, Otávio,
        // Beatriz gives 11 13 12.
        f.ds.sortBy(1, true);
        f.ds.setDataJson(
            packetOf({{"11", "Zélia", nullptr}, {"12", "Beatriz", nullptr}, {"13", "Otávio", nullptr}}));
        QCOMPARE(f.codes(), QStringLiteral("11 13 12"));
        QCOMPARE(f.ds.recNo(), 1);
        QCOMPARE(f.scrolls, 1); // the first row in the order shown is the one scrolled to
        QCOMPARE(f.scrolledTo, QStringLiteral("11"));
        f.ds.setRecNo(2); // the record number across a reload is a position in that order
        f.ds.setDataJson(
            packetOf({{"11", "Zélia", nullptr}, {"12", "Beatriz", nullptr}, {"13", "Otávio", nullptr}}));
        f.ds.setRecNo(2);
        // Position 2 tells the two orders apart: it is 13 in the sorted order and would be 12 in
        // the loaded one.
        QCOMPARE(f.current(), QStringLiteral("13"));
        f.ds.clearSort();
        QCOMPARE(f.codes(), QStringLiteral("11 12 13"));
    }

    void findsTheFirstRowStartingWith_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("recNo");
        QTest::newRow("first") << false << "a" << 1 << 2;
        QTest::newRow("accent and case ignored") << false << "AL" << 1 << 3;
        QTest::newRow("accent typed") << false << "ál" << 1 << 3;
        // The start position matters here: Ana in row 2 also matches, but a search from 3 passes
        // it by and finds row 4.
        QTest::newRow("from a later row") << false << "ana" << 3 << 4;
        // Record numbers start at 1, which leaves 0 free to mean not found.
        QTest::newRow("none") << false << "z" << 1 << 0;
        // bruno is row 1 as loaded but fifth by name, so the result is a position in the sorted
        // order.
        QTest::newRow("in the order shown") << true << "b" << 1 << 5;
    }
    void findsTheFirstRowStartingWith()
    {
        QFETCH(bool, sorted);
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, recNo);
        Fixture f;
        if (sorted)
            f.ds.sortBy(1);
        QCOMPARE(f.ds.findStartingWith(1, text, from), recNo);
    }

    void findsTheRecordBeingInserted()
    {
        Fixture f;
        f.ds.setRecNo(2);
        // The new record takes position 2 and pushes Ana to 3. It is not posted yet, so the search
        // has to read the value still being edited.
        f.ds.insert();
        f.ds.fieldByName("NMCANDI").setAsString(QStringLiteral("Zélia"));
        QCOMPARE(f.ds.findStartingWith(1, QStringLiteral("ze")), 2);
        QCOMPARE(f.ds.findStartingWith(1, QStringLiteral("ana")), 3);
    }

    void aPacketWithoutTheSortedFieldDropsTheSort()
    {
        ClientDataSet ds; // no persistent fields: they come with each packet
        ds.setDataJson(packetOf(kRows));
        // Column 2 is the date, which the next packet lacks, so the sort has nothing left to refer
        // to. The codes then stay as loaded, 02 before 01.
        ds.sortBy(2);
        Packet one;
        one.fields = {{"CDCAND", FieldType::String, 12}};
        one.rows = {{QStringLiteral("02")}, {QStringLiteral("01")}};
        ds.setDataJson(encodePacket(one));
        QCOMPARE(ds.sortField(), -1);
        QCOMPARE(ds.valueAt(1, 0).toString(), QStringLiteral("02"));
    }

    // Rows changed while sorted stay where they were made when the loaded order comes back.
    void editsWhileSortedAreFollowedInTheLoadedOrder()
    {
        Fixture f;
        f.ds.sortBy(1); // 05 03 02 04 01 06
        f.ds.setRecNo(5);
        QCOMPARE(f.current(), QStringLiteral("01"));
        f.ds.insert(); // before 01
        f.ds.fieldByName("CDCAND").setAsString(QStringLiteral("07"));
        f.ds.post();
        f.ds.setRecNo(1);
        f.ds.edit(); // 05 gets a name (a fresh storage row)
        f.ds.fieldByName("NMCANDI").setAsString(QStringLiteral("Eva"));
        f.ds.post();
        f.ds.setRecNo(3); // 02
        QCOMPARE(f.current(), QStringLiteral("02"));
        f.ds.deleteRecord();
        f.ds.clearSort();
        // 07 was inserted before 01 and keeps that place, 02 is gone, and 05 keeps its place
        // although its row was replaced. That puts 05 at position 5, where Eva is looked up next.
        QCOMPARE(f.codes(), QStringLiteral("07 01 03 04 05 06"));
        QCOMPARE(f.ds.valueAt(5, 1).toString(), QStringLiteral("Eva"));
        // One insert, one edit and one delete.
        QCOMPARE(f.ds.changeCount(), 3);
    }

    // The byte-wise fold of the sort keys gives what the general fold gives.
    void theUtf8FoldIsTheGeneralFold_data()
    {
        QTest::addColumn<QString>("text");
        // One row for each code point from U+0020 to U+024F, which covers both one-byte and
        // two-byte UTF-8 sequences.
        for (char32_t c = 0x20; c < 0x250; ++c)
            QTest::addRow("U+%04X", unsigned(c)) << QString::fromUcs4(&c, 1);
        QTest::newRow("name") << QStringLiteral("João Conceição ARAÚJO");
        QTest::newRow("mixed scripts") << QStringLiteral("Ñandú Łukasz Ærø");
        QTest::newRow("combining accent") << QStringLiteral("Jose\u0301");
        QTest::newRow("empty") << QString();
    }
    void theUtf8FoldIsTheGeneralFold()
    {
        QFETCH(QString, text);
        const QByteArray utf8 = text.toUtf8();
        // The x already in the string shows that the fold appends to its output and does not
        // overwrite it.
        std::string out = "x";
        appendFoldedUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), out);
        QCOMPARE(QString::fromStdString(out), QLatin1Char('x') + foldText(text));
    }

    void aPendingEditIsPostedBeforeSorting()
    {
        Fixture f;
        f.ds.edit();
        f.ds.fieldByName("NMCANDI").setAsString(QStringLiteral("Zeca"));
        // Zeca replaces bruno in 01 and must be posted before the keys are compared. 01 then sorts
        // last, at position 6, and the cursor follows it there.
        f.ds.sortBy(1);
        QCOMPARE(f.ds.state(), DataSetState::Browse);
        QCOMPARE(f.current(), QStringLiteral("01"));
        QCOMPARE(f.ds.recNo(), 6);
    }
};

// Needs only a core application, so no display. The moc file is included below because the
// Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestRowSort)
#include "test_row_sort.moc"
