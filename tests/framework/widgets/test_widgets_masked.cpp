// Masked entry (the "mask;keep literals;blank" notation on Qt's QLineEdit) and the date box TDateEditPlus.
#include "framework/services/guard.h"
#include "framework/widgets/calendar_popup.h"
#include "framework/widgets/date_edit_plus.h"
#include "framework/widgets/masked_text.h"
#include "gui_test.h"
#include "locale_scope.h"

#include "core/errors.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using qrv::core::Error;
using qrv::fw::MaskedText;
using qrv::fw::TDateEditPlus;

// Follows a mask from its notation to a working editor, then does the same for the date box built
// on such an entry. MaskedText supplies Qt's input mask, the blank text and the conversions
// between field and editor text, which the first tests check on a plain QLineEdit. The later ones
// type into, set and leave a TDateEditPlus, open its calendar and pick a day. Tests with a locale
// column repeat their rows for each default locale and expect the same Brazilian texts in all of
// them. A bad date is kept as text but gives no date.
class TestWidgetsMasked : public qrv::test::GuiTest {
    Q_OBJECT

private slots:
    void translatesToQtMask_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("qt");
        QTest::addColumn<QString>("blank");
        // The digit signs swap their meaning: 0 is a required digit in this notation and 9 an
        // optional one, while Qt uses 9 for required and 0 for optional. So 0099 becomes 9900. The
        // leading "!" has no counterpart in the result.
        QTest::newRow("date") << "!99/99/0099;1; "
                              << "00/00/9900; "
                              << "  /  /    ";
        // The third part is the blank character, which fills the open positions in the blank text
        // and follows the semicolon in Qt's mask.
        QTest::newRow("required date") << "!00/00/0000;1;_"
                                       << "99/99/9999;_"
                                       << "__/__/____";
        // With 0 as the second part, the editor still shows the dash but the field text leaves it
        // out: six blanks, not seven characters.
        QTest::newRow("literals dropped") << "000-000;0; "
                                          << "999-999; "
                                          << "      ";
        // The case signs pass through unchanged and take up no position, so four letters give four
        // blanks.
        QTest::newRow("letters, case") << ">LL<ll;1; "
                                       << ">AA<aa; "
                                       << "    ";
        QTest::newRow("escaped literal") << "\\A-00;1; "
                                         << "\\A-99; "
                                         << "A-  ";
        // N is a plain character in this notation but a placeholder in Qt's, so it has to be
        // escaped on the way or the editor would ask for input there.
        QTest::newRow("qt meta as literal") << "(00)N;1; "
                                            << "(99)\\N; "
                                            << "(  )N";
        QTest::newRow("no mask") << ""
                                 << ""
                                 << "";
    }
    void translatesToQtMask()
    {
        QFETCH(QString, mask);
        QFETCH(QString, qt);
        QFETCH(QString, blank);
        const MaskedText m(mask);
        QCOMPARE(m.inputMask(), qt);
        QCOMPARE(m.blankText(), blank);
    }

    // What an editor carrying the mask hands to the field for the keys typed into it.
    void fieldTextOfTypedKeys_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<bool>("complete");
        const QString date = "!99/99/0099;1; ";
        for (const QString& locale : qrv::test::defaultLocales()) {
            const qrv::test::LocaleRows row(locale);
            row("nothing") << date << ""
                           << "  /  /    " << false;
            row("full date") << date << "05032026"
                             << "05/03/2026" << true;
            // Complete, because only the first two year digits are required. The two optional ones
            // stay as blanks, which keeps the text at ten characters.
            row("two-digit year") << date << "050326"
                                  << "05/03/26  " << true;
            // Incomplete because the required year digits are missing; the month alone would not
            // matter, as its digits are optional.
            row("day only") << date << "05"
                            << "05/  /    " << false;
            // A typed blank takes up the first day position, so the 5 lands in the second one and
            // the date still counts as complete.
            row("blank first digit") << date << " 5032026"
                                     << " 5/03/2026" << true;
            row("letters ignored") << date << "0a5b03"
                                   << "05/03/    " << false;
            // Four digits are required and three were typed. The text keeps a blank for the fourth
            // and has no dash.
            row("without literals") << "00-00;0; "
                                    << "123"
                                    << "123 " << false;
        }
    }
    void fieldTextOfTypedKeys()
    {
        QRV_IN_ROW_LOCALE();
        QFETCH(QString, mask);
        QFETCH(QString, keys);
        QFETCH(QString, fieldText);
        QFETCH(bool, complete);
        const MaskedText m(mask);
        QLineEdit e;
        e.setInputMask(m.inputMask());
        e.show();
        e.setFocus();
        e.setCursorPosition(0);
        QTest::keyClicks(&e, keys);
        // displayText() keeps the blanks of open positions, whereas text() removes them under an
        // input mask, and "05/  /    " would lose its layout.
        QCOMPARE(m.fieldText(e.displayText()), fieldText);
        QCOMPARE(m.isComplete(fieldText), complete);
        QCOMPARE(m.isBlank(fieldText), keys.trimmed().isEmpty());
    }

    // A field's text brought back into the editor shows the same positions.
    void editorTextRoundTrips_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("shown");
        for (const QString& locale : qrv::test::defaultLocales()) {
            const qrv::test::LocaleRows row(locale);
            row("date") << "05/03/2026"
                        << "05/03/2026";
            row("short year") << "05/03/26  "
                              << "05/03/26  ";
            row("blank") << "  /  /    "
                         << "  /  /    ";
            // Text without the literals is fitted into the mask too, so 05032026 gets its slashes.
            row("digits only") << "05032026"
                               << "05/03/2026";
            // An empty field shows as the blank mask, and reading it back gives that blank text,
            // not an empty string.
            row("empty") << ""
                         << "  /  /    ";
        }
    }
    void editorTextRoundTrips()
    {
        QRV_IN_ROW_LOCALE();
        QFETCH(QString, fieldText);
        QFETCH(QString, shown);
        const MaskedText m("!99/99/0099;1; ");
        QLineEdit e;
        e.setInputMask(m.inputMask());
        e.setText(m.editorText(fieldText));
        QCOMPARE(e.displayText(), shown);
        QCOMPARE(m.fieldText(e.displayText()), shown);
    }

    void dateEditTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        for (const QString& locale : qrv::test::defaultLocales()) {
            const qrv::test::LocaleRows row(locale);
            row("DDMMYYYY") << "05032026"
                            << "05/03/2026" << QDate(2026, 3, 5);
            row("dd/mm/yyyy") << "30/11/2026"
                              << "30/11/2026" << QDate(2026, 11, 30);
            row("empty") << ""
                         << "" << QDate();
            // Unlike MaskedText, the date box reports a blank mask as empty text, so callers see
            // one form of "no date".
            row("blank mask text") << "  /  /    "
                                   << "" << QDate();
            row("leap day") << "29022028"
                            << "29/02/2028" << QDate(2028, 2, 29);
            // 2028 divides by 4 and has a 29 February, 2027 does not. The typed text stays in the
            // box either way; only the date comes back invalid.
            row("not a leap year") << "29022027"
                                   << "29/02/2027" << QDate();
            row("31 April") << "31042026"
                            << "31/04/2026" << QDate();
            // The digits fit the mask, but QDate has no year 0.
            row("year 0000") << "01010000"
                             << "01/01/0000" << QDate();
            row("month 13") << "01132026"
                            << "01/13/2026" << QDate();
        }
    }
    void dateEditTexts()
    {
        QRV_IN_ROW_LOCALE();
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QDate, date);
        TDateEditPlus dep(nullptr, "depIni");
        dep.setText(input);
        QCOMPARE(dep.text(), text);
        QCOMPARE(dep.GetDate(), date);
        QCOMPARE(dep.isBlank(), text.isEmpty());
        // An empty box passes the check, since having no date is allowed. Only text that forms no
        // real date must raise the error.
        if (text.isEmpty() || date.isValid()) {
            dep.CheckValidDate();
        } else {
            try {
                dep.CheckValidDate();
                QFAIL("CheckValidDate accepted an impossible date");
            } catch (const Error& e) {
                QCOMPARE(e.text(), QString("Data inválida."));
            }
        }
    }

    void partlyTypedDateIsInvalid()
    {
        // Shown and focused, with the cursor at the start, so the keys fill the mask from the
        // first day position.
        TDateEditPlus dep;
        dep.show();
        dep.lineEdit()->setFocus();
        dep.lineEdit()->setCursorPosition(0);
        QTest::keyClicks(dep.lineEdit(), "0503");
        // Half a date is not blank: the text keeps its open year positions, and the check throws
        // where it would accept an empty box.
        QCOMPARE(dep.text(), QString("05/03/    "));
        QVERIFY(!dep.GetDate().isValid());
        QVERIFY_THROWS_EXCEPTION(Error, dep.CheckValidDate());
        // The cursor was left at the year, so these keys complete the same date instead of
        // starting over.
        QTest::keyClicks(dep.lineEdit(), "2026");
        QCOMPARE(dep.GetDate(), QDate(2026, 3, 5));
        dep.clear();
        QCOMPARE(dep.text(), QString());
    }

    void dateEditLook()
    {
        TDateEditPlus dep(nullptr, "depFim");
        QCOMPARE(dep.objectName(), QString("depFim"));
        QCOMPARE(dep.size(), QSize(121, 21));
        dep.setValidDateColor(Qt::blue);
        dep.setText("05032026");
        QCOMPARE(dep.lineEdit()->palette().color(QPalette::Text), QColor(Qt::blue));
        dep.setText("0503");
        // The colour marks valid dates only, so it has to go again once the text is incomplete.
        QVERIFY(dep.lineEdit()->palette().color(QPalette::Text) != QColor(Qt::blue));
        QCOMPARE(dep.property("ValidDateColor").value<QColor>(), QColor(Qt::blue));
        dep.setSaveTime(false);
        dep.setText("05032026");
        // With the time not saved, the date comes with midnight.
        QCOMPARE(dep.dateTime().time(), QTime(0, 0));
    }

    void calendarShowsNomeSemanaAndPicks()
    {
        QWidget window;
        auto* dep = new TDateEditPlus(&window, "depIni");
        new QVBoxLayout(&window);
        window.layout()->addWidget(dep);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList names{"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
        dep->setNomeSemana(names);
        dep->setText("05032026");
        QTest::mouseClick(dep->calendarButton(), Qt::LeftButton);
        // The calendar is fetched after the click that opens it, and checked for null before its
        // table is used.
        qrv::fw::CalendarPopup* cal = dep->calendar();
        QVERIFY(cal);
        QTRY_VERIFY(cal->isVisible());
        QTableWidget* days = cal->days();
        for (int c = 0; c < 7; ++c)
            QCOMPARE(days->horizontalHeaderItem(c)->text(), names.at(c).left(3));
        QCOMPARE(cal->weekdayNames(), names);
        // March 2026 begins on a Sunday: the 1st is in the first column.
        QCOMPARE(days->item(0, 0)->text(), QString("1"));
        // The first row starts with day 1 in column 0, so row 2, column 3 holds 2 * 7 + 3 + 1 =
        // 18.
        const QRect cell = days->visualRect(days->model()->index(2, 3)); // Wednesday the 18th
        QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(!cal->isVisible());
        // Picking a day closes the popup and writes the date back into the box, in place of the
        // 5th that was set before.
        QCOMPARE(dep->GetDate(), QDate(2026, 3, 18));
        QCOMPARE(dep->text(), QString("18/03/2026"));
    }

    // The calendar's month caption and weekday titles are Brazilian whatever the default locale.
    void calendarIsBrazilianUnderEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        for (const QString& locale : qrv::test::defaultLocales())
            qrv::test::localeRow(locale, "march 2026");
    }
    void calendarIsBrazilianUnderEveryLocale()
    {
        QRV_IN_ROW_LOCALE();
        TDateEditPlus dep(nullptr, "depIni");
        dep.setText("05032026");
        dep.show();
        QTest::mouseClick(dep.calendarButton(), Qt::LeftButton);
        qrv::fw::CalendarPopup* cal = dep.calendar();
        QVERIFY(cal);
        QTRY_VERIFY(cal->isVisible());
        QStringList captions;
        // The captions of all labels in the popup are gathered, so the test does not depend on
        // which label carries the month.
        for (const QLabel* l : cal->findChildren<QLabel*>())
            captions << l->text();
        QVERIFY2(captions.contains(QString::fromUtf8("Março de 2026")), qPrintable(captions.join('|')));
        QStringList titles;
        for (int c = 0; c < 7; ++c)
            titles << cal->weekdayTitle(c);
        // These titles have no full stop, unlike those of the bare popup below: the box's calendar
        // has day names of its own, cut to three letters.
        QCOMPARE(titles.join(' '), QString("Dom Seg Ter Qua Qui Sex Sáb"));
        cal->close();
        // Without names of its own, the titles are pt-BR's short day names.
        qrv::fw::CalendarPopup bare;
        bare.setSelectedDate(QDate(2026, 3, 5));
        titles.clear();
        for (int c = 0; c < 7; ++c)
            titles << bare.weekdayTitle(c);
        QCOMPARE(titles.join(' '), QString("dom. seg. ter. qua. qui. sex. sáb."));
    }

    void leavingWithABadDateShowsTheErrorAndKeepsTheFocus()
    {
        QStringList errors;
        qrv::fw::setErrorDisplay([&](const QString& t) { errors << t; });
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* dep = new TDateEditPlus(&window, "depIni");
        auto* next = new QLineEdit(&window);
        layout->addWidget(dep);
        layout->addWidget(next);
        int exits = 0;
        dep->OnExit = [&](TDateEditPlus&) { ++exits; };
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        dep->setFocus();
        QTRY_VERIFY(dep->lineEdit()->hasFocus());
        dep->setText("31042026");
        // Leaving the box runs the date check. The error is there as soon as setFocus() returns,
        // and the exit handler is skipped.
        next->setFocus(Qt::TabFocusReason);
        QCOMPARE(errors, QStringList{"Data inválida."});
        QCOMPARE(exits, 0);
        // The return of the focus is waited for, as it need not be complete when setFocus()
        // returns.
        QTRY_VERIFY(dep->lineEdit()->hasFocus());
        dep->setText("30042026");
        next->setFocus(Qt::TabFocusReason);
        // Still the one error from before: 30 April is a real date, so this time the box is left
        // and the exit handler runs once.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(exits, 1);
        qrv::fw::setErrorDisplay({});
    }
};

QTEST_MAIN(TestWidgetsMasked)
#include "test_widgets_masked.moc"
