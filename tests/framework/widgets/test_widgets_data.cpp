// Data-aware edit, rich-text box, label and navigator over a real client data set.
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/widgets/db_edit.h"
#include "framework/widgets/db_navigator.h"
#include "framework/widgets/db_rich_edit.h"
#include "framework/widgets/db_text.h"
#include "gui_test.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace qrv;
using core::ClientDataSet;
using core::DataSetState;
using core::FieldType;
using fw::NavigatorButton;

namespace {

// Drives data-aware controls in a real window and compares what they show with what the data set
// holds. The fixture places an edit, a rich-text box, a label and a navigator on one data source,
// so a move or a changed value reaches them together, and typed text travels the other way when
// the focus leaves or the record is posted. The test class builds a new fixture around each test
// and waits for its window to be active, since the typing tests depend on focus. Errors the
// framework would display are collected in a list instead.
struct DataFixture {
    QWidget window;
    ClientDataSet ds;
    core::DataSource source;
    fw::DBEdit* edit = nullptr;
    fw::DBRichEdit* rich = nullptr;
    fw::DBText* label = nullptr;
    fw::DBNavigator* nav = nullptr;
    QLineEdit* other = nullptr;
    QStringList errors;

    DataFixture()
    {
        ds.addField("CDCAND", FieldType::String, 12);
        ds.addField("NMCANDI", FieldType::String, 40);
        ds.addField("DSOBS", FieldType::String, 10);
        core::Packet p;
        // The packet takes its field definitions from the set, so each row must give its values in
        // the order CDCAND, NMCANDI, DSOBS. The second row leaves DSOBS null, which gives the
        // tests a record without a comment.
        p.fields = ds.fieldDefs();
        p.rows = {{QString("000123"), QString("Ana"), QString("primeira")},
                  {QString("000124"), QString("Bruno"), QVariant()},
                  {QString("000125"), QString("Carla"), QString("terceira")}};
        ds.setData(p);
        source.setDataSet(&ds);

        auto* layout = new QVBoxLayout(&window);
        edit = new fw::DBEdit(&window, "dbeNome");
        edit->setDataSource(&source);
        edit->setDataField("NMCANDI");
        rich = new fw::DBRichEdit(&window, "dbrObs");
        rich->setDataSource(&source);
        rich->setDataField("DSOBS");
        label = new fw::DBText(&window, "dbtNome");
        label->setDataSource(&source);
        label->setDataField("NMCANDI");
        nav = new fw::DBNavigator(&window, "dbnPadrao");
        nav->setDataSource(&source);
        // A plain edit without a data source, there only to take the focus away from the
        // data-aware controls.
        other = new QLineEdit(&window);
        for (QWidget* w :
             {static_cast<QWidget*>(edit), static_cast<QWidget*>(rich), static_cast<QWidget*>(label),
              static_cast<QWidget*>(nav), static_cast<QWidget*>(other)})
            layout->addWidget(w);
        // The handler is global to the framework and captures this fixture, so the destructor has
        // to take it out again; otherwise a later error would write into a destroyed list.
        fw::setErrorDisplay([this](const QString& t) { errors << t; });
        window.show();
        QApplication::setActiveWindow(&window);
    }
    ~DataFixture() { fw::setErrorDisplay({}); }
};

} // namespace

class TestWidgetsData : public qrv::test::GuiTest {
    Q_OBJECT
    std::unique_ptr<DataFixture> f;

private slots:
    // Qt Test calls this before each test function and each data row, so changes made by one row
    // do not reach the next.
    void init()
    {
        f = std::make_unique<DataFixture>();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
    }
    // The old fixture has to go before init() runs again. The assignment there builds the new
    // fixture first and destroys the old one afterwards, whose destructor would then remove the
    // error display just installed.
    void cleanup() { f.reset(); }

    void controlsFollowTheCurrentRecord()
    {
        QCOMPARE(f->edit->text(), QString("Ana"));
        QCOMPARE(f->label->text(), QString("Ana"));
        QCOMPARE(f->rich->text(), QString("primeira"));
        f->ds.next();
        QCOMPARE(f->edit->text(), QString("Bruno"));
        QCOMPARE(f->label->text(), QString("Bruno"));
        // The null comment of the second record shows as empty text, and nothing of the first
        // record's "primeira" is left.
        QCOMPARE(f->rich->text(), QString());
        f->ds.edit();
        f->ds.fieldByName("NMCANDI").setAsString("Beto");
        // A value set through the field shows in both controls at once, before any post.
        QCOMPARE(f->label->text(), QString("Beto"));
        QCOMPARE(f->edit->text(), QString("Beto"));
    }

    // A value is shown as it is, never as markup, and moving to a longer one asks for no new size:
    // the window's minimum stays where it was.
    void labelShowsPlainTextAndKeepsItsSize()
    {
        // Pending layout work is finished first, so that the sizes compared later come from a
        // settled window.
        QCoreApplication::processEvents();
        const QSize hint = f->label->sizeHint();
        const QSize windowMinimum = f->window.minimumSizeHint();
        f->ds.edit();
        f->ds.fieldByName("NMCANDI").setAsString("<b>Ana</b> & Bruno de Souza Albuquerque");
        f->ds.post();
        QCoreApplication::processEvents();
        QCOMPARE(f->label->text(), QString("<b>Ana</b> & Bruno de Souza Albuquerque"));
        QCOMPARE(f->label->textFormat(), Qt::PlainText);
        QCOMPARE(f->label->sizeHint(), hint);
        QCOMPARE(f->window.minimumSizeHint(), windowMinimum);
    }

    void typingInTheEditPutsTheSetIntoEditAndWritesOnExit()
    {
        f->edit->setFocus();
        QTRY_VERIFY(f->edit->hasFocus());
        // With the old text selected, the first key replaces "Ana" instead of adding to it.
        f->edit->selectAll();
        QTest::keyClicks(f->edit, "Amanda");
        QCOMPARE(f->ds.state(), DataSetState::Edit);
        QCOMPARE(f->ds.fieldByName("NMCANDI").asString(), QString("Ana")); // not yet written
        // Moving the focus is what writes the text. Until then the first key has only switched the
        // set to Edit.
        f->other->setFocus();
        QTRY_VERIFY(f->other->hasFocus());
        QCOMPARE(f->ds.fieldByName("NMCANDI").asString(), QString("Amanda"));
    }

    void editTextIsWrittenBeforeAPost()
    {
        f->edit->setFocus();
        QTRY_VERIFY(f->edit->hasFocus());
        f->edit->selectAll();
        QTest::keyClicks(f->edit, "Amanda");
        // The edit still has the focus here, so the post itself has to fetch the pending text from
        // the control before it stores the record.
        f->ds.post();
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        // valueAt() takes the record number from 1 and the field index from 0, so (1, 1) is the
        // name in the first record.
        QCOMPARE(f->ds.valueAt(1, 1).toString(), QString("Amanda"));
    }

    void textSetFromCodeIsOnlyShown()
    {
        // Text set by code does not count as typed input: the edit and post below leave "Ana" in
        // the field.
        f->edit->setText("Nome escolhido");
        f->ds.edit();
        f->ds.post();
        QCOMPARE(f->ds.valueAt(1, 1).toString(), QString("Ana"));
        f->ds.next(); // a move shows the field again
        QCOMPARE(f->edit->text(), QString("Bruno"));
    }

    void readOnlyEditDoesNotStartEditing()
    {
        f->edit->setReadOnly(true);
        f->edit->setColor(f->edit->palette().color(QPalette::Button));
        f->edit->setFocus();
        QTest::keyClicks(f->edit, "x");
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->edit->text(), QString("Ana"));
    }

    void richEditTypingStartsEditAndRespectsTheMaximum_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // A maximum of 0 stands for the field's own size: DSOBS holds 10 characters, so "ABC" is
        // dropped from the 13 typed.
        QTest::newRow("field size") << 0 << "0123456789ABC"
                                    << "0123456789";
        QTest::newRow("own maximum") << 4 << "abcdef"
                                     << "abcd";
        QTest::newRow("within") << 20 << "curto"
                                << "curto";
    }
    void richEditTypingStartsEditAndRespectsTheMaximum()
    {
        QFETCH(int, maxLength);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        f->rich->setMaxLength(maxLength);
        f->ds.next(); // the row without a comment
        f->rich->setFocus();
        QTRY_VERIFY(f->rich->hasFocus());
        QTest::keyClicks(f->rich, typed);
        QCOMPARE(f->ds.state(), DataSetState::Edit);
        // The limit applies while typing, so the box already shows the cut text before the post
        // stores it.
        QCOMPARE(f->rich->text(), stored);
        f->ds.post();
        QCOMPARE(f->ds.valueAt(2, 2).toString(), stored);
    }

    void richEditPasteIsCutAtTheMaximum()
    {
        f->rich->setMaxLength(12);
        f->rich->setFocus();
        QTRY_VERIFY(f->rich->hasFocus());
        f->rich->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText("XYZWVUT");
        f->rich->paste();
        // "primeira" has 8 characters, so a maximum of 12 leaves room for 4 of the 7 pasted. The
        // control's own maximum takes precedence over the field size of 10.
        QCOMPARE(f->rich->text(), QString("primeiraXYZW"));
        QCOMPARE(f->ds.state(), DataSetState::Edit);
    }

    void richEditCancelShowsTheStoredText()
    {
        f->rich->setFocus();
        QTRY_VERIFY(f->rich->hasFocus());
        QTest::keyClicks(f->rich, "x");
        // Cancelling has to discard the text pending in the box too, not only the values changed
        // in the record.
        f->ds.cancel();
        QCOMPARE(f->rich->text(), QString("primeira"));
    }

    // A new packet loaded into the open set reaches the controls once: the rich-text box is not
    // blanked on the way (it would flicker and lay its text out twice), and an unchanged text is
    // not set again.
    void reloadReachesTheControlsOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("changes");
        // The expected count is the number of textChanged signals. Blanking the box on the way
        // would give 2 for another text and also 2 for the same one, instead of 1 and 0.
        QTest::newRow("another text") << "outra" << 1;
        QTest::newRow("the same text") << "primeira" << 0;
        QTest::newRow("empty") << "" << 1;
    }
    void reloadReachesTheControlsOnce()
    {
        QFETCH(QString, text);
        QFETCH(int, changes);
        int seen = 0;
        // Both connections are made after the fixture's first load, so only the reload is counted.
        QObject::connect(f->rich, &QTextEdit::textChanged, f->rich, [&] { ++seen; });
        QStringList names;
        QObject::connect(f->edit, &QLineEdit::textChanged, f->edit, [&](const QString& t) { names << t; });
        core::Packet p;
        p.fields = f->ds.fieldDefs();
        p.rows = {{QString("000200"), QString("Davi"), text.isEmpty() ? QVariant() : QVariant(text)}};
        f->ds.setData(p);
        QCOMPARE(f->rich->toPlainText(), text);
        QCOMPARE(seen, changes);
        // A single entry means the edit went from "Ana" to "Davi" directly, with no empty text
        // between.
        QCOMPARE(names, QStringList{QStringLiteral("Davi")});
    }

    void navigatorStepsAndFollowsTheState()
    {
        QToolButton* first = f->nav->button(NavigatorButton::First);
        QToolButton* next = f->nav->button(NavigatorButton::Next);
        QToolButton* last = f->nav->button(NavigatorButton::Last);
        QVERIFY(first && next && last);
        QCOMPARE(first->objectName(), QString("nbFirst"));
        QVERIFY(!first->isEnabled());
        QVERIFY(next->isEnabled());
        QVERIFY(!f->nav->button(NavigatorButton::Insert)->isVisible());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(f->ds.recNo(), 2);
        QTest::mouseClick(last, Qt::LeftButton);
        QCOMPARE(f->ds.recNo(), 3);
        QVERIFY(!next->isEnabled());
        QVERIFY(first->isEnabled());
        f->nav->setEnabled(false);
        // A click made from code obeys the disabled state as well: the record stays at 3.
        f->nav->click(NavigatorButton::First);
        QCOMPARE(f->ds.recNo(), 3);
    }

    void navigatorDeleteAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("remaining");
        QTest::newRow("no") << fw::ModalResult::No << 3;
        QTest::newRow("yes") << fw::ModalResult::Yes << 2;
    }
    void navigatorDeleteAsks()
    {
        QFETCH(int, answer);
        QFETCH(int, remaining);
        // Delete is added to the buttons already visible, so that it can be clicked with the
        // mouse.
        f->nav->setVisibleButtons(f->nav->visibleButtons() | NavigatorButton::Delete);
        QStringList asked;
        // The hook answers in place of a message box, which would otherwise wait for a user. It
        // stays in force until the end of this test.
        fw::ScopedMessageHook hook([&](fw::MsgKind, const QString& t) {
            asked << t;
            return answer;
        });
        QTest::mouseClick(f->nav->button(NavigatorButton::Delete), Qt::LeftButton);
        QCOMPARE(asked, QStringList{"Excluir o registro?"});
        QCOMPARE(f->ds.recordCount(), remaining);
    }

    void navigatorMoveRefusedByAPostShowsTheError()
    {
        // Leaving a record in Edit posts it first, so an exception thrown here stops the move. The
        // navigator passes the text to the error display, and the user stays on record 1 with the
        // changes still open.
        f->ds.BeforePost = [](ClientDataSet&) { throw core::Error("Nome deve ser informado."); };
        f->ds.edit();
        f->ds.fieldByName("NMCANDI").setAsString("");
        QTest::mouseClick(f->nav->button(NavigatorButton::Next), Qt::LeftButton);
        QCOMPARE(f->errors, QStringList{"Nome deve ser informado."});
        QCOMPARE(f->ds.recNo(), 1);
        QCOMPARE(f->ds.state(), DataSetState::Edit);
    }
};

QTEST_MAIN(TestWidgetsData)
#include "test_widgets_data.moc"
