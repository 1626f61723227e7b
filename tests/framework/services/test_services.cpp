// Services of the framework: message lists, checks, error display, guard, option list.
#include "gui_test.h"
#include "message_recorder.h"

#include "framework/services.h"
#include "framework/services/guard.h"
#include "framework/services/modal_focus_return.h"
#include "framework/services/option_list.h"

#include "core/errors.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace qrv::fw;
using qrv::test::MessageRecorder;

namespace {

// Answers the next modal QMessageBox with the button whose text is given; re-arms until it is up.
void answerMessageBox(const QString& buttonText, QString* seenText = nullptr, int attempts = 200)
{
    // Each look runs from the event loop 10 ms after it is scheduled, so the caller can arm it
    // first and then block in the modal call. With 200 attempts the re-arming lasts about two
    // seconds and then stops quietly. The lambda copies its captures, so buttonText survives the
    // return of this function, but seenText is only a copied pointer and its target must outlive
    // the wait.
    QTimer::singleShot(10, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (attempts > 0)
                answerMessageBox(buttonText, seenText, attempts - 1);
            return;
        }
        // The text is taken before any button is pressed, while the box is certainly still open.
        if (seenText)
            *seenText = box->text();
        // Button texts can carry an ampersand as the mnemonic marker, so it is stripped before
        // comparing: "&Sim" matches "Sim".
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove(QLatin1Char('&')) == buttonText) {
                b->click();
                return;
            }
        // With no matching button the box is still closed, so the blocked call returns and the
        // test fails on its comparison instead of hanging.
        box->reject();
    });
}

} // namespace

// Each private slot is run by Qt Test as one test function, and a slot named with the suffix _data
// feeds rows to the slot of the same name. The error display and the message hook are shared by
// the whole process, so the tests stay independent only because cleanup() resets both.
class TestServices : public qrv::test::GuiTest {
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Qt Test calls cleanup() after every test function and after each data row. Several tests
        // install lambdas that hold references to their own local variables, so leaving one
        // installed would let a later test call into a dead stack frame. Tests that need the real
        // message box or the default display also rely on this reset.
        setErrorDisplay({});
        setMessageHook({});
    }

    void messagesByKeyInAnyCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("exact") << "cod_inf"
                               << "Código deve ser informado.";
        QTest::newRow("upper") << "COD_INF"
                               << "Código deve ser informado.";
        // Differs in case from the stored key DtTeste_Inf, so neither side of the comparison may
        // depend on how the key was typed.
        QTest::newRow("mixed") << "dttESTE_inf"
                               << "A data do teste deve ser informada.";
        QTest::newRow("text with bar") << "Canc"
                                       << "Sim|Não?";
        QTest::newRow("first of two lines wins") << "dup"
                                                 << "primeiro";
        // A missing key comes back unchanged rather than as an empty text, so a message box still
        // has something to show.
        QTest::newRow("unknown gives the key") << "nao_existe"
                                               << "nao_existe";
    }
    void messagesByKeyInAnyCase()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        TMessages msg(nullptr, QStringLiteral("msgPadrao"));
        // The list holds the awkward cases together: a line without a bar, which must not disturb
        // its neighbours; "Canc|Sim|Não?", where only the first bar separates key from text; and
        // two keys equal but for case, where the earlier line wins.
        msg.setLines({QStringLiteral("cod_inf|Código deve ser informado."),
                      QStringLiteral("DtTeste_Inf|A data do teste deve ser informada."),
                      QStringLiteral("linha sem barra"), QStringLiteral("Canc|Sim|Não?"),
                      QStringLiteral("dup|primeiro"), QStringLiteral("DUP|segundo")});
        QCOMPARE(msg.Msg(key), text);
        QCOMPARE(msg.objectName(), QStringLiteral("msgPadrao"));
    }

    void showMsgAnswersThroughTheHook()
    {
        TMessages msg;
        msg.add(QStringLiteral("Excl"), QStringLiteral("Confirma a exclusão do registro?"));
        MessageRecorder rec;
        // The answers are consumed in order, one per message: the first ShowMsg gets Yes and
        // returns 6, the second gets No and returns 7.
        rec.answers = {ModalResult::Yes, ModalResult::No};
        QCOMPARE(msg.ShowMsg(QStringLiteral("excl"), MsgType::Confirmation, Buttons::YesNo, 0), 6);
        QCOMPARE(msg.ShowMsg(QStringLiteral("EXCL"), MsgType::Confirmation, Buttons::YesNo, 0), 7);
        QCOMPARE(rec.shown.size(), size_t(2));
        QCOMPARE(rec.lastKind(), MsgKind::Confirmation);
        QCOMPARE(rec.lastText(), QStringLiteral("Confirma a exclusão do registro?"));
    }

    void showMsgRealBoxAnswersSixAndSeven()
    {
        // No recorder is created here, so ShowMsg opens a real QMessageBox and the numbers 6 and 7
        // are checked against actual button clicks.
        TMessages msg;
        msg.add(QStringLiteral("Canc"), QStringLiteral("Deseja cancelar as alterações?"));
        QString seen;
        // Must be armed before ShowMsg, which does not return until the box is answered. Each call
        // answers one box, so it is armed again for the second question.
        answerMessageBox(QStringLiteral("Sim"), &seen);
        QCOMPARE(msg.ShowMsg(QStringLiteral("Canc"), MsgType::Confirmation, Buttons::YesNo, 0), 6);
        QCOMPARE(seen, QStringLiteral("Deseja cancelar as alterações?"));
        answerMessageBox(QStringLiteral("Não"));
        QCOMPARE(msg.ShowMsg(QStringLiteral("Canc"), MsgType::Confirmation, Buttons::YesNo, 0), 7);
    }

    // The rows fix the rule: trim blanks, then pad with zeros on the left up to the width. " 5 "
    // at width 3 becomes "5" and then "005", while "1234" keeps all four digits.
    void ajusta_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one digit to three") << "7" << 3 << "007";
        QTest::newRow("two digits to three") << "12" << 3 << "012";
        QTest::newRow("already wide") << "123" << 3 << "123";
        QTest::newRow("situation") << "1" << 2 << "01";
        QTest::newRow("blanks around") << " 5 " << 3 << "005";
        QTest::newRow("longer is never cut") << "1234" << 3 << "1234";
        // A blank code must not turn into "000", which would look like a code somebody had typed;
        // compare the "zero" row, where a real 0 does become "000".
        QTest::newRow("blank stays empty") << "   " << 3 << "";
        QTest::newRow("empty stays empty") << "" << 2 << "";
        QTest::newRow("zero") << "0" << 3 << "000";
    }
    void ajusta()
    {
        QFETCH(QString, code);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(Ajusta(code, width), expected);
    }

    void emptyString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("tab and newline") << "\t\n" << true;
        // An input mask nobody has filled in still contains its separators, so slashes and colons
        // count as blank along with whitespace. One digit is enough to make the text filled, as
        // "05/  /    " shows.
        QTest::newRow("unfilled date mask") << "  /  /    " << true;
        QTest::newRow("unfilled time mask") << "  :  " << true;
        QTest::newRow("partial date") << "05/  /    " << false;
        QTest::newRow("full date") << "05/03/2026" << false;
        QTest::newRow("code") << "001" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("code list") << "_001_004" << false;
        QTest::newRow("word") << " a " << false;
    }
    void emptyString()
    {
        QFETCH(QString, text);
        QFETCH(bool, empty);
        QCOMPARE(EmptyString(text), empty);
    }

    void ultimoDiaMes_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("last");
        QTest::newRow("january") << QDate(2026, 1, 15) << QDate(2026, 1, 31);
        QTest::newRow("april") << QDate(2026, 4, 1) << QDate(2026, 4, 30);
        QTest::newRow("february common year") << QDate(2026, 2, 10) << QDate(2026, 2, 28);
        QTest::newRow("february leap year") << QDate(2024, 2, 10) << QDate(2024, 2, 29);
        // Century years are leap years only when divisible by 400, so 1900 ends February on the
        // 28th and 2000 on the 29th.
        QTest::newRow("february 1900") << QDate(1900, 2, 1) << QDate(1900, 2, 28);
        QTest::newRow("february 2000") << QDate(2000, 2, 1) << QDate(2000, 2, 29);
        QTest::newRow("december") << QDate(2025, 12, 31) << QDate(2025, 12, 31);
        // An invalid date goes in and an invalid date comes out, with no exception.
        QTest::newRow("invalid") << QDate() << QDate();
    }
    void ultimoDiaMes()
    {
        QFETCH(QDate, date);
        QFETCH(QDate, last);
        QCOMPARE(UltimoDiaMes(date), last);
    }

    void mensErroShowsAnErrorThenAbortsSilently()
    {
        MessageRecorder rec;
        // The message is displayed before Abort is thrown, so whoever catches Abort has nothing
        // left to report.
        QVERIFY_THROWS_EXCEPTION(Abort, MensErro(QStringLiteral("Código não cadastrado."), true));
        QCOMPARE(rec.shown.size(), size_t(1));
        QCOMPARE(rec.lastKind(), MsgKind::Error);
        QCOMPARE(rec.lastText(), QStringLiteral("Código não cadastrado."));
        // With false the call shows the message and returns normally, so the recorder's count
        // rises from 1 to 2.
        MensErro(QStringLiteral("só aviso"), false); // returns
        QCOMPARE(rec.shown.size(), size_t(2));
    }

    void mensErroRealBoxIsCritical()
    {
        // Starts as NoIcon, so the final comparison can hold only if a real box was seen and its
        // icon read.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(10, [&] {
            std::function<void(int)> poll = [&](int left) {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    icon = box->icon();
                    box->accept();
                } else if (left > 0) {
                    QTimer::singleShot(10, [&, left] { poll(left - 1); });
                }
            };
            poll(200);
        });
        bool aborted = false;
        try {
            MensErro(QStringLiteral("Data inválida."), true);
        } catch (const Abort&) {
            aborted = true;
        }
        QVERIFY(aborted);
        QCOMPARE(icon, QMessageBox::Critical);
    }

    // Covers the outcomes of a server result: success hands back the data packet unchanged, while
    // a refusal either throws an Error carrying the server's text or, when raising is turned off,
    // goes to the error display and yields an empty value.
    void checkResultServ()
    {
        qrv::rpc::Result ok;
        ok.ok = true;
        ok.data = qrv::core::Value::packet(R"({"fields":[],"rows":[]})");
        QCOMPARE(CheckResultServ(ok, true, 0).packetJson(), std::string(R"({"fields":[],"rows":[]})"));

        qrv::rpc::Result refused;
        refused.ok = false;
        refused.error = QStringLiteral("Registro alterado por outro usuário.");
        try {
            CheckResultServ(refused, true, 0);
            // Reached only if the call returns normally; without it a refusal that failed to throw
            // would pass unnoticed.
            QFAIL("no exception");
        } catch (const qrv::core::Error& e) {
            QCOMPARE(e.text(), refused.error);
        }

        // Without raising: the error display shows it and nothing comes back.
        QStringList shown;
        setErrorDisplay([&](const QString& t) { shown << t; });
        QVERIFY(CheckResultServ(refused, false, 0).isEmpty());
        QCOMPARE(shown, QStringList{refused.error});

        // A refusal without a text still stops, with a readable text.
        refused.error.clear();
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, CheckResultServ(refused, true, 0));
    }

    void guardShowsErrorsAndSwallowsAborts()
    {
        QStringList shown;
        setErrorDisplay([&](const QString& t) { shown << t; });
        bool after = false;
        // Abort means the user has already been told or chose to stop, so guard ends the action
        // and displays nothing.
        guard([] { throw Abort(); });
        QVERIFY(shown.isEmpty());
        guard([] { throw qrv::core::Error(QStringLiteral("Falha do servidor.")); });
        guard([] { throw std::runtime_error("falha padrão"); });
        // An int is neither an Error nor a std::exception and carries no text, so guard falls back
        // to the general "Erro inesperado.".
        guard([] { throw 42; });
        guard([&] { after = true; });
        // The list is compared in order: three texts from four throwing calls, since Abort adds
        // none. The extra parentheses keep the commas inside the braces from being read as macro
        // arguments.
        QCOMPARE(shown, (QStringList{QStringLiteral("Falha do servidor."), QStringLiteral("falha padrão"),
                                     QStringLiteral("Erro inesperado.")}));
        QVERIFY(after);

        // A display that fails itself does not let the exception out either.
        setErrorDisplay([](const QString&) { throw std::runtime_error("display"); });
        // The test passes simply by reaching its end: an exception escaping guard here would leave
        // the test function.
        guard([] { throw qrv::core::Error(QStringLiteral("x")); });
    }

    void defaultErrorDisplayGoesThroughTheMessageHook()
    {
        MessageRecorder rec;
        // No error display is set, so guard uses the default one, which ends in the same message
        // hook that the recorder listens to, with kind Error.
        guard([] { throw qrv::core::Error(QStringLiteral("Sem conexão.")); });
        QCOMPARE(rec.shown.size(), size_t(1));
        QCOMPARE(rec.lastKind(), MsgKind::Error);
        QCOMPARE(rec.lastText(), QStringLiteral("Sem conexão."));
    }

    void guardedSlotRunsThroughTheGuard()
    {
        QStringList shown;
        setErrorDisplay([&](const QString& t) { shown << t; });
        QTimer timer;
        timer.setSingleShot(true);
        // guarded() wraps the callable so that it can be connected as a slot. An exception must
        // not travel out of a slot into Qt's event loop, so it has to be caught inside the
        // wrapper.
        connect(&timer, &QTimer::timeout, this,
                guarded([] { throw qrv::core::Error(QStringLiteral("no timer")); }));
        timer.start(0);
        // The zero timer fires only when events are processed, which QTRY_COMPARE does while it
        // waits.
        QTRY_COMPARE(shown, QStringList{QStringLiteral("no timer")});
    }

    // A modal dialog that closes gives the keyboard back to the window that had it when the
    // dialog opened: the main window, or the dialog a second one was opened from, whether the
    // dialog is a child of that window or has no parent at all.
    void modalFocusReturn_data()
    {
        QTest::addColumn<bool>("childOfMain");
        QTest::addColumn<bool>("nested");
        QTest::addRow("parentless, over the main window") << false << false;
        QTest::addRow("child of the main window") << true << false;
        QTest::addRow("parentless, over another dialog") << false << true;
    }
    void modalFocusReturn()
    {
        QFETCH(bool, childOfMain);
        QFETCH(bool, nested);
        // Declared before the windows, so it is destroyed after them and is still filtering while
        // they close. Qt drops an event filter by itself when the filter object is destroyed.
        ModalFocusReturn watcher;
        qApp->installEventFilter(&watcher);
        QWidget main;
        main.setObjectName(QStringLiteral("main"));
        main.resize(300, 200);
        main.show();
        QApplication::setActiveWindow(&main);
        // The window system grants activation asynchronously, so the test waits here; otherwise
        // the dialog might open before main has the focus that should be returned to it.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        auto openModal = [](QDialog& d, const char* name) {
            d.setObjectName(QString::fromLatin1(name));
            // Shown as modal with show() rather than exec(), so control comes back and the test
            // can go on to open and hide dialogs itself.
            d.setWindowModality(Qt::ApplicationModal);
            d.show();
            return QTest::qWaitForWindowActive(&d);
        };
        // Being declared after main, the dialog is destroyed first and detaches from its parent,
        // so main never tries to delete an object that lives on the stack.
        QDialog first(childOfMain ? &main : nullptr);
        QVERIFY(openModal(first, "first"));
        if (nested) {
            QDialog second;
            QVERIFY(openModal(second, "second"));
            second.hide();
            // Focus goes back one level at a time: closing the second dialog must activate the
            // first, not main, which is still blocked by it.
            QTRY_COMPARE(QApplication::activeWindow(), &first);
        }
        first.hide();
        QTRY_COMPARE(QApplication::activeWindow(), &main);
    }
    void optionList()
    {
        TOptionList o;
        o.setValues(QStringLiteral("stCandidato"), QStringLiteral("_000123"));
        o.setValues(QStringLiteral("stTeste"), QStringLiteral("_001_004"));
        // Setting an empty value adds no line, so lines() lists just the two filled options, in
        // the order they were set.
        o.setValues(QStringLiteral("stSituacao"), QString()); // empty: no entry
        QCOMPARE(o.lines(),
                 (QStringList{QStringLiteral("stCandidato=_000123"), QStringLiteral("stTeste=_001_004")}));
        // Names are looked up without regard to case, and a name that is not there gives an empty
        // string.
        QCOMPARE(o.values(QStringLiteral("stteste")), QStringLiteral("_001_004"));
        QCOMPARE(o.values(QStringLiteral("stDtIni")), QString());
        // Setting an existing name replaces its value in place of adding a line, so the count
        // stays at 2.
        o.setValues(QStringLiteral("stTeste"), QStringLiteral("_002"));
        QCOMPARE(o.count(), 2);
        QCOMPARE(o.values(QStringLiteral("stTeste")), QStringLiteral("_002"));
        // An empty value on an existing name removes the entry altogether.
        o.setValues(QStringLiteral("stCandidato"), QString());
        QVERIFY(!o.contains(QStringLiteral("stCandidato")));
        // Only the first equals sign separates name from value, so "a=1=2" is name a with value
        // "1=2".
        o.setLines({QStringLiteral("a=1=2")});
        QCOMPARE(o.values(QStringLiteral("a")), QStringLiteral("1=2"));
    }

    void session()
    {
        // The session is one shared object, and the free functions below read from it, so values
        // set here are visible to any code in the process until clear() empties them.
        Session& s = Session::instance();
        s.setCompany(QStringLiteral("01"));
        s.setOperator(QStringLiteral("ANA"), QStringLiteral("Ana Souza"));
        s.setServer(QStringLiteral("10.0.0.5"), 8300);
        QCOMPARE(EmprProc(), QStringLiteral("01"));
        QCOMPARE(Operador(), QStringLiteral("ANA"));
        QCOMPARE(WebURL(), QStringLiteral("10.0.0.5"));
        QCOMPARE(WebPort(), 8300);
        s.clear();
        QCOMPARE(EmprProc(), QString());
        QCOMPARE(WebPort(), 0);
    }
};

// Generates main() with a QApplication, which the message box and active window tests need. The
// moc include after it is required because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestServices)
#include "test_services.moc"
