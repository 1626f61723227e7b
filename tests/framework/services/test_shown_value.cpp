// Texts as lists show them read back into numbers and dates for the export's typed cells: only
// what is exactly a number or a date is taken; everything else stays a text. In every locale.
#include "framework/services/shown_value.h"

#include "locale_scope.h"

#include <QTest>

namespace sv = qrv::fw::shown_value;
using qrv::test::defaultLocales;
using qrv::test::LocaleRows;

// QTest fills a table from each _data slot and runs the slot of the same name once per row. The
// number table is repeated for every locale that defaultLocales gives; the date table has no
// locale column. Both tests check whether there is a value before they look at which one it is.
class TestShownValue : public QObject {
    Q_OBJECT
private slots:
    void numbers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        for (const QString& l : defaultLocales()) {
            const LocaleRows row(l);
            row("integer") << "7" << true << 7.0;
            row("decimal comma") << "7,5" << true << 7.5;
            row("decimal point") << "7.5" << true << 7.5;
            row("negative") << "-3,25" << true << -3.25;
            row("leading zeros") << "007" << true << 7.0;
            // Point and comma together are refused, not read as 1000.5, although each alone is
            // taken as the decimal sign.
            row("grouping is not guessed") << "1.000,5" << false << 0.0;
            row("blank inside") << "7 5" << false << 0.0;
            row("outer blank") << " 7" << false << 0.0;
            row("fraction") << "7/10" << false << 0.0;
            row("word") << "aprovado" << false << 0.0;
            row("separator alone") << "7," << false << 0.0;
            row("sign alone") << "-" << false << 0.0;
            // Sixteen digits; a double guarantees only fifteen decimal ones.
            row("more digits than a double keeps") << "1234567890123456" << false << 0.0;
        }
    }
    void numbers()
    {
        // Stands before number() is called, so that the text is read under the row's locale.
        QRV_IN_ROW_LOCALE();
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const auto n = sv::number(text);
        QCOMPARE(n.has_value(), isNumber);
        // A failed QCOMPARE above returns from the slot, so *n is reached only when n holds a
        // value.
        if (isNumber)
            QCOMPARE(*n, value);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("value"); // invalid: stays a text
        // QDateTime compares instants, so a result in local time would differ from these UTC
        // values wherever the zone is not UTC.
        QTest::newRow("day") << "15/03/2026" << QDateTime(QDate(2026, 3, 15), QTime(0, 0), Qt::UTC);
        QTest::newRow("with minutes")
            << "15/03/2026 09:30" << QDateTime(QDate(2026, 3, 15), QTime(9, 30), Qt::UTC);
        QTest::newRow("with seconds")
            << "15/03/2026 09:30:05" << QDateTime(QDate(2026, 3, 15), QTime(9, 30, 5), Qt::UTC);
        QTest::newRow("no such day") << "31/02/2026" << QDateTime();
        QTest::newRow("no such hour") << "15/03/2026 25:00" << QDateTime();
        QTest::newRow("short year") << "15/03/26" << QDateTime();
        QTest::newRow("ISO") << "2026-03-15" << QDateTime();
        // Ten characters like a full date, but with no digit in them.
        QTest::newRow("blank mask") << "  /  /    " << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, value);
        const auto at = sv::dateTime(text);
        QCOMPARE(at.has_value(), value.isValid());
        if (value.isValid())
            QCOMPARE(*at, value);
    }
};

QTEST_MAIN(TestShownValue)
#include "test_shown_value.moc"
