/*
 * Checks the conversions between QDateTime or QDate values and OLE day numbers, dd/mm/yyyy text,
 * ddmmyyyy text and ISO text, and then a few rules of Value. The conversions are driven by tables:
 * Qt Test calls the slot ending in _data first, then the slot of the same name once per row. An
 * invalid date in a table means that the input must be refused. The tables for text repeat their
 * rows for each default locale, since the result must not depend on it. Accepted input is usually
 * converted back as well.
 */
#include "core/dates.h"
#include "core/errors.h"
#include "core/value.h"

#include "locale_scope.h"

#include <QTest>
#include <cmath>

using namespace qrv::core;

class TestDates : public QObject {
    Q_OBJECT
private slots:
    void oleRoundTrip_data();
    void oleRoundTrip();
    void oleOneWay_data();
    void oleOneWay();
    void shortDate_data();
    void shortDate();
    void twoDigitYear_data();
    void twoDigitYear();
    void ddMmYyyy_data();
    void ddMmYyyy();
    void iso_data();
    void iso();
    void isoFormat_data();
    void isoFormat();
    void values();
};

// UTC has no clock changes, so a wall-clock time in the tables exists exactly once, whatever the
// zone of the machine running the test.
static QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::UTC);
}

void TestDates::oleRoundTrip_data()
{
    QTest::addColumn<double>("ole");
    QTest::addColumn<QDateTime>("dt");
    QTest::newRow("epoch") << 0.0 << at(1899, 12, 30);
    // Day 0 is 1899-12-30, so 2 lands on 1900-01-01 and the half adds 12 hours.
    QTest::newRow("first day of 1900, noon") << 2.5 << at(1900, 1, 1, 12);
    QTest::newRow("2000-01-01") << 36526.0 << at(2000, 1, 1);
    QTest::newRow("2025-12-09 noon") << 46000.5 << at(2025, 12, 9, 12);
    QTest::newRow("before epoch, whole day") << -1.0 << at(1899, 12, 29);
    // Negative dates: the fraction counts forward from that day's midnight.
    QTest::newRow("before epoch, 06:00") << -1.25 << at(1899, 12, 29, 6);
    // The whole part, -2, picks 1899-12-28 and 0.75 of a day is then added as 18:00. Plain
    // addition to the epoch would give 1899-12-27 06:00.
    QTest::newRow("before epoch, 18:00") << -2.75 << at(1899, 12, 28, 18);
    QTest::newRow("last day") << 2958465.0 << at(9999, 12, 31);
    // 1 h 2 min 3 s 4 ms is 3600000 + 120000 + 3000 + 4 = 3723004 ms, out of the 86400000 ms of a
    // day.
    QTest::newRow("milliseconds") << 36526.0 + (3723004.0 / 86400000.0) << at(2000, 1, 1, 1, 2, 3, 4);
}

void TestDates::oleRoundTrip()
{
    QFETCH(double, ole);
    QFETCH(QDateTime, dt);
    QCOMPARE(dates::fromOle(ole), dt);
    // QCOMPARE gives doubles a small relative tolerance, which absorbs bits lost in dividing by a
    // day. An expected 0 still needs an exact 0.
    QCOMPARE(dates::toOle(dt), ole);
    // Any time zone is read by its wall clock.
    QCOMPARE(dates::toOle(QDateTime(dt.date(), dt.time(), Qt::LocalTime)), ole);
}

void TestDates::oleOneWay_data()
{
    QTest::addColumn<double>("ole");
    QTest::addColumn<QDateTime>("dt"); // invalid: refused
    // Whole part 0 and fraction 0.5 name the same moment as +0.5, so the sign cannot be recovered.
    // That is why this table is read in one direction only.
    QTest::newRow("-0.5 is the epoch's noon") << -0.5 << at(1899, 12, 30, 12);
    // The gap to midnight is 1e-10 of a day, about 0.009 ms, so rounding has to carry into the
    // next date.
    QTest::newRow("rounds up to next midnight") << 45991.9999999999 << at(2025, 12, 1);
    // A millionth of a day is 86.4 ms, which leaves 23:59:59.9136, rounded to 914 ms.
    QTest::newRow("rounds to the millisecond") << 45991.999999 << at(2025, 11, 30, 23, 59, 59, 914);
    QTest::newRow("NaN") << std::nan("") << QDateTime();
    QTest::newRow("infinity") << HUGE_VAL << QDateTime();
    // 9999-12-31 is day 2958465, so this is the first number past the range.
    QTest::newRow("beyond 9999") << 2958466.0 << QDateTime();
    // 0001-01-01 is day -693593; this is the day before it.
    QTest::newRow("before year 1") << -693594.0 << QDateTime();
}

void TestDates::oleOneWay()
{
    QFETCH(double, ole);
    QFETCH(QDateTime, dt);
    QCOMPARE(dates::fromOle(ole), dt);
}

void TestDates::shortDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: refused
    // Asked of the code instead of written as 2026, because the century chosen depends on the
    // reference year.
    const int yy26 = dates::expandTwoDigitYear(26);
    for (const QString& locale : qrv::test::defaultLocales()) {
        // The helper fills the locale column, so the rows below stream just the text and the date.
        const qrv::test::LocaleRows row(locale);
        row("dd/mm/yyyy") << "05/03/2026" << QDate(2026, 3, 5);
        row("masked two-digit year") << "05/03/26  " << QDate(yy26, 3, 5);
        row("dd/mm/yy") << "05/03/26" << QDate(yy26, 3, 5);
        row("leap day") << "29/02/2024" << QDate(2024, 2, 29);
        row("31 december") << "31/12/1999" << QDate(1999, 12, 31);
        // Four typed digits are taken literally: 0026 is the year 26 and does not go through the
        // two-digit window.
        row("four-digit small year") << "01/01/0026" << QDate(26, 1, 1);
        row("29/02 of a common year") << "29/02/2025" << QDate();
        row("29/02/1900 (not leap)") << "29/02/1900" << QDate();
        row("31/04") << "31/04/2026" << QDate();
        row("day 00") << "00/03/2026" << QDate();
        row("month 13") << "05/13/2026" << QDate();
        row("month 00") << "05/00/2026" << QDate();
        row("year 0000") << "05/03/0000" << QDate();
        // Two zeros and two blanks are a short year to expand, while 0000 above is a full year
        // that does not exist.
        row("year 00 masked is a two-digit year")
            << "05/03/00  " << QDate(dates::expandTwoDigitYear(0), 3, 5);
        row("blank day") << "  /03/2026" << QDate();
        row("half-typed day") << "5 /03/2026" << QDate();
        row("blank month") << "05/  /2026" << QDate();
        row("empty mask") << "  /  /    " << QDate();
        // Blanks may follow the two year digits but not precede them.
        row("first year digits blank") << "05/03/  26" << QDate();
        row("three-digit year") << "05/03/202 " << QDate();
        row("gap in year") << "05/03/2 6 " << QDate();
        row("one-digit day") << "5/03/2026" << QDate();
        row("dashes") << "05-03-2026" << QDate();
        row("trailing junk") << "05/03/2026x" << QDate();
        row("empty") << "" << QDate();
        row("letters") << "ab/cd/efgh" << QDate();
        row("non-ASCII digits") << QString::fromUtf8("٠٥/٠٣/٢٠٢٦") << QDate();
    }
}

void TestDates::shortDate()
{
    QRV_IN_ROW_LOCALE();
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const auto parsed = dates::parseShortDate(text);
    // Both must agree on refusal before the optional is dereferenced below.
    QCOMPARE(parsed.has_value(), date.isValid());
    if (date.isValid()) {
        QCOMPARE(*parsed, date);
        // Compares dates and not texts, because "05/03/26  " comes back from the formatter with a
        // four-digit year.
        QCOMPARE(dates::parseShortDate(dates::formatShortDate(date)), parsed);
    }
}

void TestDates::twoDigitYear_data()
{
    QTest::addColumn<int>("yy");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("year");
    QTest::newRow("same year") << 26 << 2026 << 2026;
    // The window runs from 80 years before the current year to 19 after it, 100 years in all. For
    // 2026 that is 1946 to 2045, so 45 gives 2045 and 46 gives 1946.
    QTest::newRow("upper end +19") << 45 << 2026 << 2045;
    QTest::newRow("lower end -80") << 46 << 2026 << 1946;
    QTest::newRow("00") << 0 << 2026 << 2000;
    QTest::newRow("99") << 99 << 2026 << 1999;
    QTest::newRow("window at 2000, +19") << 19 << 2000 << 2019;
    QTest::newRow("window at 2000, 20 is past") << 20 << 2000 << 1920;
    // For 2090 the window is 2010 to 2109, so 5 can only be 2105.
    QTest::newRow("window crossing 2100") << 5 << 2090 << 2105;
    // A number outside 0 to 99 is returned unchanged.
    QTest::newRow("not two digits") << 2026 << 2026 << 2026;
}

void TestDates::twoDigitYear()
{
    QFETCH(int, yy);
    QFETCH(int, current);
    QFETCH(int, year);
    QCOMPARE(dates::expandTwoDigitYear(yy, current), year);
}

void TestDates::ddMmYyyy_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    for (const QString& locale : qrv::test::defaultLocales()) {
        const qrv::test::LocaleRows row(locale);
        row("plain") << "05032026" << QDate(2026, 3, 5);
        row("leap") << "29022024" << QDate(2024, 2, 29);
        row("not leap") << "29022025" << QDate();
        row("short") << "0503202" << QDate();
        // Has the right length of eight characters, so it must fail on the slashes and not on the
        // size.
        row("slashes") << "05/03/26" << QDate();
        row("year 0") << "05030000" << QDate();
        row("blank") << "        " << QDate();
    }
}

void TestDates::ddMmYyyy()
{
    QRV_IN_ROW_LOCALE();
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const auto parsed = dates::parseDdMmYyyy(text);
    QCOMPARE(parsed.has_value(), date.isValid());
    if (date.isValid()) {
        QCOMPARE(*parsed, date);
        // The accepted form has a single spelling, so formatting must give back the very same
        // text.
        QCOMPARE(dates::formatDdMmYyyy(date), text);
    }
}

void TestDates::iso_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("dt");
    for (const QString& locale : qrv::test::defaultLocales()) {
        const qrv::test::LocaleRows row(locale);
        row("midnight") << QByteArray("2026-11-30T00:00:00") << at(2026, 11, 30);
        row("time") << QByteArray("2026-11-30T23:59:59") << at(2026, 11, 30, 23, 59, 59);
        // The digits are a decimal fraction and not a count of milliseconds: .5 is 500 ms, while
        // .007 is 7 ms.
        row("fraction") << QByteArray("2026-11-30T10:00:00.5") << at(2026, 11, 30, 10, 0, 0, 500);
        row("milliseconds") << QByteArray("2026-11-30T10:00:00.007") << at(2026, 11, 30, 10, 0, 0, 7);
        row("leap day") << QByteArray("2024-02-29T00:00:00") << at(2024, 2, 29);
        row("30 february") << QByteArray("2026-02-30T00:00:00") << QDateTime();
        row("month 13") << QByteArray("2026-13-01T00:00:00") << QDateTime();
        row("hour 24") << QByteArray("2026-11-30T24:00:00") << QDateTime();
        row("second 60") << QByteArray("2026-11-30T00:00:60") << QDateTime();
        row("space separator") << QByteArray("2026-11-30 00:00:00") << QDateTime();
        row("zone suffix") << QByteArray("2026-11-30T00:00:00Z") << QDateTime();
        row("date only") << QByteArray("2026-11-30") << QDateTime();
        row("year 0") << QByteArray("0000-01-01T00:00:00") << QDateTime();
        row("four fraction digits") << QByteArray("2026-11-30T00:00:00.1234") << QDateTime();
        row("empty fraction") << QByteArray("2026-11-30T00:00:00.") << QDateTime();
        // Keeps the expected length of the year, so a number parser that tolerates a sign would
        // let it through.
        row("sign") << QByteArray("+026-11-30T00:00:00") << QDateTime();
    }
}

void TestDates::iso()
{
    QRV_IN_ROW_LOCALE();
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, dt);
    const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
    const auto parsed = dates::parseIso(view);
    double ole = 0;
    // A second route from the same text straight to a day number. It must accept and refuse
    // exactly what parseIso does, and agree with toOle on the value.
    const bool fast = dates::isoToOle(view, ole);
    QCOMPARE(parsed.has_value(), dt.isValid());
    QCOMPARE(fast, dt.isValid());
    if (dt.isValid()) {
        QCOMPARE(*parsed, dt);
        QCOMPARE(ole, dates::toOle(dt));
    }
}

void TestDates::isoFormat_data()
{
    QTest::addColumn<QString>("locale");
    for (const QString& locale : qrv::test::defaultLocales())
        qrv::test::localeRow(locale, "formats");
}

void TestDates::isoFormat()
{
    QRV_IN_ROW_LOCALE();
    QCOMPARE(dates::formatIso(at(2026, 3, 5)), QStringLiteral("2026-03-05T00:00:00"));
    // Milliseconds are written only when they are not zero, always as three digits, and the year
    // is padded to four.
    QCOMPARE(dates::formatIso(at(26, 3, 5, 1, 2, 3, 40)), QStringLiteral("0026-03-05T01:02:03.040"));
    QCOMPARE(dates::formatIso(QDateTime()), QString());
    QCOMPARE(dates::formatShortDate(QDate(2026, 3, 5)), QStringLiteral("05/03/2026"));
    QCOMPARE(dates::formatShortDate(QDate()), QString());
    // NaN never equals itself, hence isnan. It is the counterpart of fromOle, which turns NaN into
    // an invalid QDateTime.
    QVERIFY(std::isnan(dates::toOle(QDateTime())));
}

void TestDates::values()
{
    const Value text = Value::text(QStringLiteral("01"), true);
    QCOMPARE(text.type(), Value::Type::Text);
    QVERIFY(text.byRef());
    QCOMPARE(text.asText(), QStringLiteral("01"));
    // The texts are equal, so the by-reference flag alone makes the values differ.
    QVERIFY(!(text == Value::text(QStringLiteral("01"))));
    QVERIFY(Value::packet("{}") == Value::packet("{}"));
    // The type takes part in equality: 1 and true do not match.
    QVERIFY(!(Value::i4(1) == Value::boolean(true)));
    QCOMPARE(Value::date(46000.5).asDate(), 46000.5);
    QCOMPARE(Value::i4(-7).asI4(), -7);
    QVERIFY(Value().isEmpty());
    // Accessors do not convert; asking for another type throws.
    QVERIFY_THROWS_EXCEPTION(DataSetError, Value::i4(1).asText());
    QVERIFY_THROWS_EXCEPTION(DataSetError, Value().packetJson());
    QVERIFY_THROWS_EXCEPTION(DataSetError, text.asBool());
    // Copies share the packet text.
    const Value p = Value::packet(std::string(1000, ' '));
    const Value copy = p;
    // Comparing addresses proves the sharing, which equal contents would not. The blanks are not
    // JSON, so building a packet value does not parse its text.
    QCOMPARE(&copy.packetJson(), &p.packetJson());
}

QTEST_GUILESS_MAIN(TestDates)
#include "test_dates.moc"
