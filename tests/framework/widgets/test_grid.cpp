// The data grid's in-place editing and events, on real widgets over a real client data set. One
// program, longer than ~800 lines, because its cases share one grid fixture and one event log.
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/widgets/cell_text.h"
#include "framework/widgets/db_grid.h"
#include "gui_test.h"
#include "locale_scope.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace qrv;
using core::ClientDataSet;
using core::DataSetState;
using core::FieldType;
using fw::DBGrid;
using fw::GridColumn;
using fw::GridOption;

namespace {

// Midnight in local time, the same form the fixture's OnSetText stores, so the rows loaded and the
// dates typed are of one kind.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// A test list like the screens' test grid: code, date (masked), score, situation.
struct GridFixture {
    // Owns the grid and the line edit as their parent. Declared first, it is destroyed last, so at
    // the end of a test the source and the data set go away while the grid is still alive.
    QWidget window;
    QLineEdit* other = nullptr; // somewhere for the focus to go
    // Owned by the window; never deleted here.
    DBGrid* grid = nullptr;
    // Declared before the source, which is therefore destroyed first, while the set it points to
    // still exists.
    ClientDataSet ds;
    core::DataSource source;
    // Filled by the error display the constructor installs. Tests compare the whole list or its
    // size, so an error reported twice fails them too.
    QStringList errors;
    QStringList setTexts; // every text the date field received through OnSetText
    // Counted in AfterPost; a test that puts its own handler there has to count by itself.
    int posts = 0;

    // Builds the set, then the source, then the grid, and shows the window last. A test starts on
    // record 1 in Browse, with the grid asking for the focus.
    GridFixture()
    {
        // The order of these fields is used as a number all through the tests: code 0, date 1,
        // score 2, situation 3. The grid's columns are added in the same order, so selectedIndex 2
        // and valueAt(1, 2) both mean the score. Records count from 1, columns from 0.
        ds.addField("CDTESTE", FieldType::String, 3);
        ds.addField("DTTESTCAND", FieldType::DateTime);
        ds.addField("NRNTTESTCAND", FieldType::String, 15);
        ds.addField("CDSITUCAND", FieldType::String, 2);
        core::Packet p;
        p.fields = ds.fieldDefs();
        // The values follow the order of the field definitions. The nulls are deliberate cases:
        // "002" has no situation and "003" no date, which has to be drawn as an empty text.
        p.rows = {{QString("001"), day(2026, 3, 5), QString("8,5"), QString("01")},
                  {QString("002"), day(2026, 4, 10), QString("7"), QVariant()},
                  {QString("003"), QVariant(), QString("9"), QString("02")}};
        ds.setData(p);
        ds.AfterPost = [this](ClientDataSet&) { ++posts; };
        core::Field& date = ds.fieldByName("DTTESTCAND");
        // The handler decides what the entry does to the field: setting the value stores it,
        // returning early leaves the old one, and throwing refuses the text. The text is logged
        // before any check, so refused and blank entries show up in setTexts as well.
        date.OnSetText = [this](core::Field& f, const QString& text) {
            setTexts << text;
            // Works on a copy, since remove changes the string in place. The blank mask "  /  /
            // " loses its two slashes and the eight blanks left trim to nothing.
            if (QString(text).remove('/').trimmed().isEmpty())
                return; // a blank entry keeps the date
            // The format wants two digits, two digits and four digits, so "01/02/27  " and "
            // 1/02/2027" both give an invalid date, as does a day the month does not have.
            const QDate d = QDate::fromString(text, "dd/MM/yyyy");
            if (!d.isValid())
                throw core::Error("Data inválida.");
            f.setAsDateTime(QDateTime(d, QTime(0, 0)));
        };
        source.setDataSet(&ds);

        auto* layout = new QVBoxLayout(&window);
        grid = new DBGrid(&window, "dbgTeste");
        other = new QLineEdit(&window);
        other->setObjectName("other");
        layout->addWidget(grid);
        layout->addWidget(other);
        // Neither Indicator nor RowSelect is among these; the repaint tests add them where they
        // need them.
        grid->setOptions(GridOption::Titles | GridOption::ColumnResize | GridOption::ColLines |
                         GridOption::RowLines | GridOption::Tabs | GridOption::AlwaysShowSelection |
                         GridOption::ConfirmDelete | GridOption::CancelOnExit | GridOption::Editing);
        grid->addColumn("CDTESTE", "Código", 39).setButtonStyle(GridColumn::ButtonStyle::Ellipsis);
        // With this mask the field receives the slashes and the blanks of unfilled places along
        // with the digits, which is why OnSetText has to deal with blanks.
        grid->addColumn("DTTESTCAND", "Data", 65).setEditMask("!99/99/0099;1; ");
        grid->addColumn("NRNTTESTCAND", "Nota", 72);
        grid->addColumn("CDSITUCAND", "Situação", 93);
        // The columns are already there. A grid given a source while it has none makes its own
        // from the fields, as defaultColumnsFollowTheFields shows.
        grid->setDataSource(&source);
        window.resize(500, 300);
        // The display is set for the whole program, not for this grid, and captures the fixture;
        // the destructor has to take it back.
        fw::setErrorDisplay([this](const QString& t) { errors << t; });
        window.show();
        // Keys are sent to the application's focus widget, and there is one only while a window is
        // active.
        QApplication::setActiveWindow(&window);
        grid->setFocus();
    }
    // Without this the next error reported would call a lambda whose fixture is gone.
    ~GridFixture() { fw::setErrorDisplay({}); }

    // Asked anew by each helper call, so a test keeps typing without saying whether the grid or
    // the open cell editor has the focus.
    QWidget* focus() const { return QApplication::focusWidget(); }
    // The focus is looked up once for the whole text. When the first character opens the editor,
    // the rest is still sent to the grid, which has to pass it on; "310426" typed on a cell ends
    // up whole in the editor.
    void type(const QString& s) { QTest::keyClicks(focus(), s); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(focus(), k, m); }
    QString value(const char* field) const { return ds.fieldByName(field).asString(); }
    // A null text when the grid has made no editor yet. The editor object outlives an edit, so
    // this text alone does not tell whether a cell is being edited; editorMode does.
    QString editorText() const { return grid->cellEditor() ? grid->cellEditor()->text() : QString(); }
};

// What the window shows of a widget (its backing store), and what a full repaint draws.
QImage shown(QWidget* w)
{
    // grabWindow takes a native window and a position inside it, so the widget's corner is first
    // turned into coordinates of its top-level window.
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Draws the widget anew into a pixmap, whatever the window holds. Both helpers convert to RGB32,
// because QImages of different formats never compare equal.
QImage repainted(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The viewport only: the scroll bars have their own test.
QImage shownRows(DBGrid& g)
{
    return shown(g.viewport());
}

QImage repaintedRows(DBGrid& g)
{
    return repainted(g.viewport());
}

} // namespace

// Every test, and every row of a data-driven one, gets a fixture of its own from init, so edits,
// handlers and options set by one do not reach the next. Tests act through keys and clicks as a
// user does, then look at three places: the data set's state and position, the grid's column and
// editor, and the fixture's logs.
class TestGrid : public qrv::test::GuiTest {
    Q_OBJECT
    std::unique_ptr<GridFixture> f;

private slots:
    void init()
    {
        // Relies on cleanup having destroyed the fixture before. Otherwise the new one would be
        // built first, and the old one's destructor would then clear the error display just
        // installed.
        f = std::make_unique<GridFixture>();
        // Activation and focus arrive through the event loop. Going on without them would send the
        // first key to no widget; a failure here makes QTest skip the test itself.
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
        QTRY_VERIFY(f->grid->hasFocus());
    }
    void cleanup() { f.reset(); }

    // Selecting a cell leaves the set in Browse; the first character typed starts the edit. Tab
    // then goes from column 2 to 3 inside the same record, so the text is written to the field but
    // the record is not posted.
    void typingPutsBrowsingSetIntoEdit()
    {
        f->grid->setSelectedIndex(2);
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        f->type("6");
        QCOMPARE(f->ds.state(), DataSetState::Edit);
        QVERIFY(f->grid->editorMode());
        QCOMPARE(f->editorText(), QString("6")); // the typed key replaces the cell's text
        f->type(",5");
        f->key(Qt::Key_Tab); // leaving the cell writes the text
        QCOMPARE(f->value("NRNTTESTCAND"), QString("6,5"));
        QCOMPARE(f->grid->selectedIndex(), 3);
        QVERIFY(!f->grid->editorMode());
        QCOMPARE(f->ds.state(), DataSetState::Edit); // still the same row: nothing posted
        QCOMPARE(f->posts, 0);
    }

    void leavingTheRowPosts_data()
    {
        QTest::addColumn<int>("key");
        // Key codes are positive, so -1 can stand for the mouse click.
        QTest::newRow("down") << int(Qt::Key_Down);
        QTest::newRow("click") << -1;
    }
    // Both ways out of record 1 post it once. Down ends on record 2, the click on record 3.
    void leavingTheRowPosts()
    {
        QFETCH(int, key);
        f->grid->setSelectedIndex(2);
        f->type("10");
        if (key >= 0) {
            f->key(Qt::Key(key));
        } else {
            // Record 3, column 0. The rectangle is in the viewport's coordinates, so the click
            // goes to the viewport and not to the grid.
            const QRect cell = f->grid->cellRect(3, 0);
            QVERIFY(!cell.isEmpty());
            QTest::mouseClick(f->grid->viewport(), Qt::LeftButton, {}, cell.center());
        }
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->posts, 1);
        // Reads record 1 by number, since the current record is already another one.
        QCOMPARE(f->ds.valueAt(1, 2).toString(), QString("10"));
        QCOMPARE(f->ds.recNo(), key >= 0 ? 2 : 3);
    }

    // Down on record 3 of 3 opens record 4 in Insert. Up takes it away again: the count is back at
    // 3, the position at 3, and AfterPost has not run.
    void downOnTheLastRowAppendsAndUntouchedRowGoesAway()
    {
        f->ds.last();
        f->key(Qt::Key_Down);
        QCOMPARE(f->ds.state(), DataSetState::Insert);
        QCOMPARE(f->ds.recNo(), 4);
        f->key(Qt::Key_Down); // an untouched new row is not followed by another
        QCOMPARE(f->ds.state(), DataSetState::Insert);
        QCOMPARE(f->ds.recNo(), 4);
        f->key(Qt::Key_Up); // leaving it drops it
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->ds.recordCount(), 3);
        QCOMPARE(f->ds.recNo(), 3);
        QCOMPARE(f->posts, 0);
    }

    void downOnAnEmptyListAppends()
    {
        // Fields without rows: the columns keep their fields while the list is empty, so there is
        // no last row to stand on and Down must still open one.
        core::Packet p;
        p.fields = f->ds.fieldDefs();
        f->ds.setData(p);
        f->key(Qt::Key_Down);
        QCOMPARE(f->ds.state(), DataSetState::Insert);
    }

    // Nothing was typed into the new row, so moving the focus to another widget of the same window
    // drops it, and the count goes from 4 back to 3.
    void leavingTheGridCancelsAnUntouchedNewRow()
    {
        f->ds.last();
        f->key(Qt::Key_Down);
        QCOMPARE(f->ds.state(), DataSetState::Insert);
        f->other->setFocus();
        QTRY_VERIFY(f->other->hasFocus());
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->ds.recordCount(), 3);
    }

    // One character typed makes the difference from the test before: the row stays, still in
    // Insert and not posted.
    void leavingTheGridKeepsATouchedNewRow()
    {
        f->ds.last();
        f->key(Qt::Key_Down);
        f->grid->setSelectedIndex(2);
        f->type("5");
        f->other->setFocus();
        QTRY_VERIFY(f->other->hasFocus());
        QCOMPARE(f->ds.state(), DataSetState::Insert);
        QCOMPARE(f->value("NRNTTESTCAND"), QString("5")); // the editor's text reached the field
    }

    void dialogFromAHandlerDoesNotLeaveTheGrid()
    {
        // A lookup opened from the ellipsis button must not cancel the new row it fills.
        f->ds.last();
        f->key(Qt::Key_Down);
        // A window of its own, without a parent. The focus leaves the grid here too, but for
        // another window and not for a neighbour, and that must not count as leaving.
        QWidget dialog;
        auto* edit = new QLineEdit(&dialog);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(f->ds.state(), DataSetState::Insert);
    }

    // Insert on record 2 puts the new row there and pushes "002" to 3 and "003" to 4. The click on
    // 4 first drops the untouched row, so "003" is number 3 again and no record 4 exists. The grid
    // has to follow the record that was clicked, not its number.
    void clickingAwayFromAnUntouchedInsertedRowLandsOnTheClickedRecord()
    {
        f->ds.setRecNo(2);
        f->key(Qt::Key_Insert);
        QCOMPARE(f->ds.state(), DataSetState::Insert);
        QCOMPARE(f->ds.recordCount(), 4);
        QCOMPARE(f->ds.recNo(), 2);
        const QRect cell = f->grid->cellRect(4, 0); // the row of "003", one below its old place
        QTest::mouseClick(f->grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->ds.recordCount(), 3);
        // Checked by code and not by number, as the number changed in between.
        QCOMPARE(f->value("CDTESTE"), QString("003"));
    }

    void leavingTheRowSurvivesAReloadInAfterPost()
    {
        // As the screens do: after a post the list is reloaded and the position restored.
        f->ds.AfterPost = [this](ClientDataSet& ds) {
            // This handler replaces the fixture's counting one, so it counts itself.
            ++f->posts;
            // Read before setData replaces the records, as it is needed afterwards to return to
            // the same place.
            const int rec = ds.recNo();
            core::Packet p;
            p.fields = ds.fieldDefs();
            // Records from 1 to the count inclusive, fields from 0.
            for (int r = 1; r <= ds.recordCount(); ++r) {
                std::vector<QVariant> row;
                for (int c = 0; c < ds.fieldCount(); ++c)
                    row.push_back(ds.valueAt(r, c));
                p.rows.push_back(row);
            }
            ds.setData(p);
            ds.setRecNo(rec);
        };
        // Down has the grid post record 1, during which the list is replaced and put back on 1.
        // The move must still end on record 2, with the typed score kept in the new list and the
        // column unchanged.
        f->grid->setSelectedIndex(2);
        f->type("3");
        f->key(Qt::Key_Down);
        QCOMPARE(f->posts, 1);
        QCOMPARE(f->ds.recNo(), 2);
        QCOMPARE(f->ds.valueAt(1, 2).toString(), QString("3"));
        QCOMPARE(f->grid->selectedIndex(), 2);
    }

    // Escape works in two steps. The first puts back the cell's text, "8,5" for "X", with the
    // record still in Edit; the second gives up the edit of the record.
    void escapeRestoresThenCancels()
    {
        f->grid->setSelectedIndex(2);
        f->type("X");
        QCOMPARE(f->editorText(), QString("X"));
        f->key(Qt::Key_Escape);
        QCOMPARE(f->editorText(), QString("8,5"));
        QCOMPARE(f->ds.state(), DataSetState::Edit);
        f->key(Qt::Key_Escape);
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->value("NRNTTESTCAND"), QString("8,5"));
    }

    void columnExitRefusedKeepsTheColumn()
    {
        QStringList exits;
        // Runs before the column changes, so selectedField is still the one being left, and after
        // the editor's text was written, so the cleared score is seen as empty. Throwing keeps the
        // selection where it is.
        f->grid->OnColExit = [&](DBGrid& g) {
            exits << g.selectedField()->fieldName();
            if (g.selectedField()->fieldName() == "NRNTTESTCAND" && g.selectedField()->asString().isEmpty())
                throw core::Error("A nota do teste deve ser informada.");
        };
        f->grid->setSelectedIndex(2); // from code: no exit event
        QVERIFY(exits.isEmpty());
        f->key(Qt::Key_F2);
        QVERIFY(f->grid->editorMode());
        f->key(Qt::Key_Delete); // the whole text is selected when the editor opens
        QCOMPARE(f->editorText(), QString());
        f->key(Qt::Key_Tab);
        // One entry shows that the refused Tab raised the event once.
        QCOMPARE(exits, QStringList{"NRNTTESTCAND"});
        QCOMPARE(f->errors, QStringList{"A nota do teste deve ser informada."});
        QCOMPARE(f->grid->selectedIndex(), 2);
        // The entry goes on in the same cell. The second Tab finds a score, moves to column 3 and
        // adds no error.
        f->type("7");
        f->key(Qt::Key_Tab);
        QCOMPARE(f->grid->selectedIndex(), 3);
        QCOMPARE(f->errors.size(), 1);
    }

    // After "42" the caret stands behind the 2. Two Lefts bring it to the start; the third leaves
    // for column 1 and raises OnColExit, with "42" already in the field.
    void columnExitSeesTheTypedValue()
    {
        QString seen;
        f->grid->OnColExit = [&](DBGrid& g) { seen = g.selectedField()->asString(); };
        f->grid->setSelectedIndex(2);
        f->type("42");
        f->key(Qt::Key_Left); // inside the text the arrows move the caret
        f->key(Qt::Key_Left);
        // Still null means that the handler has not run yet.
        QVERIFY(seen.isNull());
        f->key(Qt::Key_Left); // at its start they leave the cell
        QCOMPARE(seen, QString("42"));
        QCOMPARE(f->grid->selectedIndex(), 1);
    }

    void keyPressCanDiscardCharacters()
    {
        QList<int> seen;
        // The character comes by reference, and setting it to a null QChar discards it. Backspace
        // and Enter pass through here too, as 8 and 13; a handler that lets only digits by must
        // except them, or neither would work in this column.
        f->grid->OnKeyPress = [&](DBGrid& g, QChar& k) {
            seen << k.unicode();
            if (g.selectedField()->fieldName() == "CDSITUCAND" && k != QChar(8) && k != QChar(13) &&
                !k.isDigit())
                k = QChar();
        };
        f->grid->setSelectedIndex(3);
        f->type("a1-b2");
        QCOMPARE(f->editorText(), QString("12"));
        f->key(Qt::Key_Backspace);
        QCOMPARE(f->editorText(), QString("1"));
        f->key(Qt::Key_Return);
        QCOMPARE(f->value("CDSITUCAND"), QString("1"));
        // Discarded characters are in the list as well: five typed, of which "12" was kept, then
        // Backspace and Enter.
        QCOMPARE(seen, (QList<int>{'a', '1', '-', 'b', '2', 8, 13}));
    }

    // With Enter discarded the editor stays open and the typed "3" is not written; the field keeps
    // "8,5".
    void keyPressDiscardingEnterKeepsTheEditor()
    {
        f->grid->OnKeyPress = [](DBGrid&, QChar& k) {
            if (k == QChar(13))
                k = QChar();
        };
        f->grid->setSelectedIndex(2);
        f->type("3");
        f->key(Qt::Key_Return);
        QVERIFY(f->grid->editorMode());
        QCOMPARE(f->value("NRNTTESTCAND"), QString("8,5"));
    }

    void ellipsisButtonRaisesEditButtonClick()
    {
        int clicks = 0;
        QString field;
        f->grid->OnEditButtonClick = [&](DBGrid& g) {
            ++clicks;
            field = g.selectedField()->fieldName();
        };
        f->grid->setSelectedIndex(0);
        // The rectangle of the button in the selected cell; it is empty when that column has none,
        // which the end of this test relies on.
        const QRect button = f->grid->editButtonRect();
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(f->grid->viewport(), Qt::LeftButton, {}, button.center());
        QCOMPARE(clicks, 1);
        QCOMPARE(field, QString("CDTESTE"));
        // Ctrl+Return does the same as a click on the button, and does nothing in a column without
        // one.
        f->key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(clicks, 2);
        // No button in a column without one.
        f->grid->setSelectedIndex(2);
        QVERIFY(f->grid->editButtonRect().isEmpty());
        f->key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(clicks, 2);
    }

    // Nothing is selected here: a new grid stands on column 0, the one whose style changes. The
    // reference is the grid's own column, so each change shows in the very next call.
    void buttonFollowsTheColumnSetting()
    {
        GridColumn& code = f->grid->column(0);
        code.setButtonStyle(GridColumn::ButtonStyle::None);
        QVERIFY(f->grid->editButtonRect().isEmpty());
        code.setButtonStyle(GridColumn::ButtonStyle::Ellipsis);
        QVERIFY(!f->grid->editButtonRect().isEmpty());
    }

    void drawColumnCellSeesTheDrawnRow()
    {
        // One entry per drawn cell, copied inside the handler, because the set stands on the drawn
        // row only during the call.
        struct Seen {
            int dataCol;
            QString code;  // read through the data set inside the handler
            QString score; // likewise, another field of the same row
            QString shown; // the column's own field
            bool selected;
        };
        QList<Seen> seen;
        f->grid->OnDrawColumnCell = [&](DBGrid& g, QPainter& p, const QRect& cell, int col, GridColumn& c,
                                        fw::GridDrawState state) {
            // Inside a lambda QVERIFY returns from the lambda only: the failure is recorded, but
            // the test goes on.
            QVERIFY(p.isActive());
            QVERIFY(!cell.isEmpty());
            seen.push_back({col, g.dataSet()->fieldByName("CDTESTE").asString(),
                            g.dataSet()->fieldByName("NRNTTESTCAND").asString(), c.field()->displayText(),
                            state.selected});
        };
        f->ds.setRecNo(2);
        f->grid->setSelectedIndex(1);
        // repaint draws at once, while update would wait for the event loop. No event is handled
        // between setting the handler and this line, so the twelve calls expected, three rows by
        // four columns, come from one paint.
        f->grid->viewport()->repaint();
        QCOMPARE(seen.size(), 3 * 4);
        const QMap<QString, QString> scores{{"001", "8,5"}, {"002", "7"}, {"003", "9"}};
        const QMap<QString, QString> dates{{"001", "05/03/2026"}, {"002", "10/04/2026"}, {"003", ""}};
        for (const Seen& s : seen) {
            QVERIFY(scores.contains(s.code));
            QCOMPARE(s.score, scores.value(s.code));
            if (s.dataCol == 0)
                QCOMPARE(s.shown, s.code);
            if (s.dataCol == 1)
                QCOMPARE(s.shown, dates.value(s.code));
            // Only the cell where current record and current column meet is selected: "002" in
            // column 1, not the rest of its row.
            QCOMPARE(s.selected, s.code == "002" && s.dataCol == 1);
        }
        QCOMPARE(f->value("CDTESTE"), QString("002")); // the current record is back after painting
    }

    // Painting moves through the other rows and comes back. The edited record must be drawn with
    // its unposted "1", and visiting "002" and "003" must not lose it.
    void drawColumnCellOfTheEditedRowSeesTheEdit()
    {
        QStringList scores;
        f->grid->OnDrawColumnCell = [&](DBGrid& g, QPainter&, const QRect&, int col, GridColumn&,
                                        fw::GridDrawState) {
            if (col == 2)
                scores << g.dataSet()->fieldByName("NRNTTESTCAND").asString();
        };
        f->ds.edit();
        f->ds.fieldByName("NRNTTESTCAND").setAsString("1");
        f->grid->viewport()->repaint();
        QCOMPARE(scores, (QStringList{"1", "7", "9"}));
    }

    void cellUnderAnOpenEditorIsSelectedButNotFocused()
    {
        QList<fw::GridDrawState> states;
        bool editorActive = false;
        f->grid->OnDrawColumnCell = [&](DBGrid& g, QPainter&, const QRect&, int col, GridColumn&,
                                        fw::GridDrawState st) {
            // The situation cell of the first record alone, the one that gets the editor below.
            if (col == 3 && g.dataSet()->fieldByName("CDTESTE").asString() == "001") {
                states << st;
                editorActive = g.editorMode();
            }
        };
        f->grid->setSelectedIndex(3);
        f->grid->viewport()->repaint();
        QCOMPARE(states.size(), 1);
        QVERIFY(states.last().selected && states.last().focused);
        f->key(Qt::Key_F2);
        QVERIFY(f->grid->cellEditor()->hasFocus());
        // Opening the editor may already have painted the cell. That is why the check after the
        // next repaint asks for at least one entry, not exactly one.
        states.clear();
        f->grid->viewport()->repaint();
        QVERIFY(!states.isEmpty());
        // The focus has gone to the editor, so the cell below it is no longer focused but stays
        // selected.
        QVERIFY(states.last().selected && !states.last().focused);
        QVERIFY(editorActive);
    }

    // Two paints fail and one message comes out. A message box over the grid makes it paint again
    // when it closes, so a report for every paint could go on without end.
    void failingDrawHandlerIsReportedOnce()
    {
        f->grid->OnDrawColumnCell = [](DBGrid&, QPainter&, const QRect&, int, GridColumn&,
                                       fw::GridDrawState) { throw core::Error("Falha ao desenhar."); };
        f->grid->viewport()->repaint();
        f->grid->viewport()->repaint();
        // Waits, so that the report may also come after the paint has ended.
        QTRY_COMPARE(f->errors, QStringList{"Falha ao desenhar."});
    }

    void maskedDateHandsTheMaskText_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("stored");
        // Only digits are typed; the mask puts the slashes in.
        QTest::newRow("full") << "01022027"
                              << "01/02/2027"
                              << "01/02/2027";
        // The year's two missing digits are handed over as blanks behind the 27, so the text keeps
        // its ten characters and the four-digit year in OnSetText refuses it.
        QTest::newRow("two-digit year") << "010227"
                                        << "01/02/27  "
                                        << "05/03/2026"; // refused by the test's OnSetText
        // The typed blank takes the first place of the day, which leaves " 1", and the two-digit
        // day in OnSetText refuses it.
        QTest::newRow("blank day digit") << " 1022027"
                                         << " 1/02/2027"
                                         << "05/03/2026";
    }
    void maskedDateHandsTheMaskText()
    {
        QFETCH(QString, keys);
        QFETCH(QString, fieldText);
        QFETCH(QString, stored);
        f->grid->setSelectedIndex(1);
        f->type(keys);
        f->key(Qt::Key_Tab);
        // Exactly one text: leaving the cell hands the entry over once, also when it is refused.
        QCOMPARE(f->setTexts, QStringList{fieldText});
        QCOMPARE(f->value("DTTESTCAND"), stored);
    }

    void refusedTextKeepsTheEditorInItsCell()
    {
        f->grid->setSelectedIndex(1);
        // Gives "31/04/26" and two blanks. The short year alone makes the date invalid, and April
        // has no 31st either.
        f->type("310426");
        f->key(Qt::Key_Tab);
        QCOMPARE(f->errors, QStringList{"Data inválida."});
        QCOMPARE(f->grid->selectedIndex(), 1);
        QVERIFY(f->grid->editorMode());
        QCOMPARE(f->grid->cellEditor()->displayText(), QString("31/04/26  "));
        QCOMPARE(f->value("DTTESTCAND"), QString("05/03/2026"));
        // The refused text also stops the row from being left and the set from posting.
        f->key(Qt::Key_Down);
        // Down tries to write the same text again, which fails again: the record stays and a
        // second error is logged.
        QCOMPARE(f->ds.recNo(), 1);
        QCOMPARE(f->errors.size(), 2);
        // A post from code meets the same refusal, but here the exception reaches the caller, and
        // the set remains in Edit.
        QVERIFY_THROWS_EXCEPTION(core::Error, f->ds.post());
        QCOMPARE(f->ds.state(), DataSetState::Edit);
    }

    // F2 opens the editor with the whole text selected, so Delete clears it to the bare mask.
    // OnSetText receives that and returns without storing, so the old date stays, no error is
    // shown and the editor closes as after any accepted entry.
    void blankEntryIsHandedOverAsBlanks()
    {
        f->grid->setSelectedIndex(1);
        f->key(Qt::Key_F2);
        f->key(Qt::Key_Delete);
        f->key(Qt::Key_Return);
        QCOMPARE(f->setTexts, QStringList{"  /  /    "});
        QCOMPARE(f->value("DTTESTCAND"), QString("05/03/2026"));
        QVERIFY(f->errors.isEmpty());
        QVERIFY(!f->grid->editorMode());
        // The editor object is kept after the edit, so it is checked to be hidden as well as out
        // of use.
        QVERIFY(!f->grid->cellEditor()->isVisible());
    }

    void updateDataWritesThePendingTextBeforeAPost()
    {
        f->grid->setSelectedIndex(2);
        f->type("77");
        // The text is still only in the editor when post is called, and it has to reach the field
        // before the record is posted.
        f->ds.post(); // as the toolbar's confirm does, with the editor still open
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->ds.valueAt(1, 2).toString(), QString("77"));
    }

    // Either lock is enough, the one on the grid's column or the one on the field itself.
    void readOnlyColumnAndFieldCannotBeEdited_data()
    {
        QTest::addColumn<bool>("columnReadOnly");
        QTest::newRow("column") << true;
        QTest::newRow("field") << false;
    }
    void readOnlyColumnAndFieldCannotBeEdited()
    {
        QFETCH(bool, columnReadOnly);
        if (columnReadOnly)
            f->grid->column(2).setReadOnly(true);
        else
            f->ds.fieldByName("NRNTTESTCAND").readOnly = true;
        f->grid->setSelectedIndex(2);
        // The key must not even start an edit: the set stays in Browse and no editor opens.
        f->type("5");
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QVERIFY(!f->grid->editorMode());
        QCOMPARE(f->value("NRNTTESTCAND"), QString("8,5"));
    }

    // Without Editing a typed character does nothing, and Down on the last record does not append
    // a row.
    void noEditingWithoutTheOption()
    {
        f->grid->setOption(GridOption::Editing, false);
        f->grid->setSelectedIndex(2);
        f->type("5");
        f->ds.last();
        f->key(Qt::Key_Down);
        QCOMPARE(f->ds.state(), DataSetState::Browse);
        QCOMPARE(f->ds.recordCount(), 3);
    }

    // While editing, the keys the grid acts on win over a window shortcut on the same key; in the
    // cell editor the arrows too. Other keys stay the window's.
    void editingKeysWinOverWindowShortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("inEditor");
        QTest::addColumn<bool>("gridWins");
        // The same keys with the focus in the grid itself and in an open cell editor; Up and Down
        // below are tested in the editor only.
        for (const bool inEditor : {false, true}) {
            const auto row = [&](const char* name) -> QTestData& {
                // newRow copies the name, so the temporary string behind qPrintable may end with
                // this statement.
                return QTest::newRow(qPrintable(QString(inEditor ? "editor: " : "grid: ") + name));
            };
            row("Escape") << int(Qt::Key_Escape) << inEditor << true;
            row("Return") << int(Qt::Key_Return) << inEditor << true;
            row("Enter") << int(Qt::Key_Enter) << inEditor << true;
            row("Delete") << int(Qt::Key_Delete) << inEditor << true;
            row("Insert") << int(Qt::Key_Insert) << inEditor << true;
            // The counter-case: a key the grid has no use for must still trigger the window's
            // action.
            row("F5") << int(Qt::Key_F5) << inEditor << false;
        }
        QTest::newRow("editor: Up") << int(Qt::Key_Up) << true << true;
        QTest::newRow("editor: Down") << int(Qt::Key_Down) << true << true;
    }
    void editingKeysWinOverWindowShortcuts()
    {
        QFETCH(int, key);
        QFETCH(bool, inEditor);
        QFETCH(bool, gridWins);
        // Parented to the window, which deletes it with the fixture.
        auto* action = new QAction(&f->window);
        action->setShortcut(QKeySequence(key));
        // A shortcut works only once its action has been added to a widget; on the window it
        // covers the grid and the editor inside it.
        f->window.addAction(action);
        int triggered = 0;
        connect(action, &QAction::triggered, [&] { ++triggered; });
        f->grid->setSelectedIndex(2);
        if (inEditor) {
            f->type("6");
            QVERIFY(f->grid->editorMode());
        }
        // Before trying shortcuts Qt asks the focused widget with a ShortcutOverride event, and
        // QTest does the same. A widget that accepts it gets the key, and the action stays at
        // zero.
        f->key(Qt::Key(key));
        QCOMPARE(triggered, gridWins ? 0 : 1);
    }

    void ctrlDeleteAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("remaining");
        QTest::newRow("no") << fw::ModalResult::No << 3;
        QTest::newRow("yes") << fw::ModalResult::Yes << 2;
    }
    void ctrlDeleteAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(int, remaining);
        QStringList asked;
        // Answers the question in place of a dialog for as long as the hook lives, so it has to
        // exist before the key is pressed.
        fw::ScopedMessageHook hook([&](fw::MsgKind, const QString& text) {
            asked << text;
            return answer;
        });
        f->key(Qt::Key_Delete, Qt::ControlModifier);
        // Asked exactly once, whatever the answer; only Yes takes a record away, leaving 2 of 3.
        QCOMPARE(asked, QStringList{"Excluir o registro?"});
        QCOMPARE(f->ds.recordCount(), remaining);
    }

    // The lookup ignores case and gives -1 for a name without a column. focusField selects the
    // column and leaves the focus in the grid.
    void selectedIndexAndFieldLookup()
    {
        QCOMPARE(f->grid->columnIndexOfField("dttestcand"), 1);
        QCOMPARE(f->grid->columnIndexOfField("NOPE"), -1);
        f->grid->focusField("CDSITUCAND");
        QCOMPARE(f->grid->selectedIndex(), 3);
        QCOMPARE(f->grid->selectedField()->fieldName(), QString("CDSITUCAND"));
        QVERIFY(f->grid->hasFocus());
    }

    // Tab on column 3 of record 1 goes to column 0 of record 2, and Backtab from there goes back
    // to column 3 of record 1.
    void tabAtTheLastColumnGoesToTheNextRow()
    {
        f->grid->setSelectedIndex(3);
        f->key(Qt::Key_Tab);
        QCOMPARE(f->ds.recNo(), 2);
        QCOMPARE(f->grid->selectedIndex(), 0);
        f->key(Qt::Key_Backtab);
        QCOMPARE(f->ds.recNo(), 1);
        QCOMPARE(f->grid->selectedIndex(), 3);
    }

    void defaultColumnsFollowTheFields()
    {
        DBGrid g(nullptr, "dbgPesquisa");
        // Hidden before the source is attached, as that is when the columns are made: four fields
        // less one give three columns, titled with the field names.
        f->ds.fieldByName("CDSITUCAND").visible = false;
        g.setDataSource(&f->source);
        QCOMPARE(g.columnCount(), 3);
        QCOMPARE(g.column(0).title(), QString("CDTESTE"));
        QCOMPARE(g.objectName(), QString("dbgPesquisa"));
    }

    // The texts cells and lookups show: numbers in pt-BR, dates dd/mm/yyyy, whatever the default
    // locale of the machine.
    void cellTextIsBrazilianUnderEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        for (const QString& locale : qrv::test::defaultLocales()) {
            const qrv::test::LocaleRows row(locale);
            // Floats get the grouping point, the integer below does not: 1234.5 shows "1.234,5"
            // but 1234567 stays "1234567".
            row("float") << QVariant(1234.5) << "1.234,5";
            row("small float") << QVariant(0.25) << "0,25";
            row("negative float") << QVariant(-8.75) << "-8,75";
            row("integer") << QVariant(1234567) << "1234567";
            // At midnight the date stands alone; any other time is added with its seconds.
            row("date") << QVariant(QDateTime(QDate(2026, 3, 5), QTime(0, 0), Qt::UTC)) << "05/03/2026";
            row("date and time") << QVariant(QDateTime(QDate(2026, 11, 30), QTime(8, 15, 7), Qt::UTC))
                                 << "30/11/2026 08:15:07";
            // A text passes as it is, even one that looks like a number with a decimal point.
            row("text") << QVariant(QString("1.5")) << "1.5";
            row("null") << QVariant() << "";
        }
    }
    void cellTextIsBrazilianUnderEveryLocale()
    {
        QRV_IN_ROW_LOCALE();
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QCOMPARE(fw::cellText(value), shown);
    }

    // Cells draw their texts from layouts made once and their lines as fills; the picture must be
    // the one QPainter::drawText and drawLine make.
    void cellTextsDrawAsDrawTextDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        // The breaks and tabs are there because TextSingleLine treats them as blanks, and the
        // sixty wide letters because they overrun the column's 150 pixels and have to be cut at
        // its edge.
        const QList<QPair<const char*, QString>> texts{
            {"name", "Candidato 17"},        {"one glyph", "x"},
            {"spaces", "  espaços  "},       {"breaks and tabs", "linha\nnova\tcom tab\r"},
            {"too long", QString(60, u'W')}, {"accents", "Ação ÇÃÕ é"}};
        const QList<QPair<const char*, int>> alignments{
            {"left", Qt::AlignLeft}, {"right", Qt::AlignRight}, {"centre", Qt::AlignHCenter}};
        for (const auto& [tag, text] : texts)
            for (const auto& [where, alignment] : alignments)
                QTest::addRow("%s, %s", tag, where) << text << alignment;
    }
    void cellTextsDrawAsDrawTextDoes()
    {
        QFETCH(QString, text);
        QFETCH(int, alignment);
        ClientDataSet set;
        set.addField("NOME", FieldType::String, 60);
        core::Packet p;
        p.fields = set.fieldDefs();
        // The text under test is in the second record, since the first is the current one and its
        // cell is drawn as selected.
        p.rows = {{QString("primeira")}, {text}};
        set.setData(p);
        core::DataSource src;
        src.setDataSet(&set);
        f->grid->clearColumns();
        f->grid->addColumn("NOME", "Nome", 150).setAlignment(Qt::Alignment(alignment));
        f->grid->setDataSource(&src);
        for (int round = 0; round < 2; ++round) { // a new layout, then the one kept
            const QRect cell = f->grid->cellRect(2, 0);
            QVERIFY(!cell.isEmpty());
            // The cell with its lines (right and bottom), as drawLine and drawText draw them.
            const QRect withLines = cell.adjusted(0, 0, 1, 1);
            const QImage shown = repaintedRows(*f->grid).copy(withLines);
            QImage expected(withLines.size(), QImage::Format_RGB32);
            expected.fill(f->grid->backgroundColor());
            {
                QPainter painter(&expected);
                painter.setPen(f->grid->palette().color(QPalette::Mid));
                // The last pixel column and row of the enlarged rectangle, where the lines belong.
                const int right = withLines.width() - 1, bottom = withLines.height() - 1;
                painter.drawLine(right, 0, right, bottom);
                painter.drawLine(0, bottom, right, bottom);
                painter.setFont(f->grid->font());
                painter.setPen(f->grid->palette().color(QPalette::Text));
                // The text keeps two pixels away from each side of the cell, but may draw over the
                // whole cell, to which the painter is clipped next.
                const QRect inner = QRect(QPoint(0, 0), cell.size()).adjusted(2, 0, -2, 0);
                painter.setClipRect(QRect(QPoint(0, 0), cell.size()));
                painter.drawText(inner, alignment | Qt::AlignVCenter | Qt::TextSingleLine, text);
            }
            QCOMPARE(shown, expected);
        }
        // The set and the source are locals and end here, while the grid lives on until cleanup,
        // so it goes back to the fixture's source first. The other tests with a set of their own
        // do the same.
        f->grid->setDataSource(&f->source);
    }

    // What a handler writes through drawCellText is what QPainter::drawText writes, for every
    // alignment, first from a new layout and then from the one kept.
    void handlerTextDrawsAsDrawTextDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        const QList<QPair<const char*, QString>> texts{{"name", "Candidato 17"},
                                                       {"one glyph", "x"},
                                                       {"too long", QString(40, u'W')},
                                                       {"accents", "Ação ÇÃÕ"}};
        // The last pair asks for top and bottom at once; what counts is only that both ways of
        // drawing settle it alike.
        const QList<QPair<const char*, int>> alignments{{"left top", Qt::AlignLeft | Qt::AlignTop},
                                                        {"left", Qt::AlignLeft},
                                                        {"right bottom", Qt::AlignRight | Qt::AlignBottom},
                                                        {"centre", Qt::AlignCenter},
                                                        {"top and bottom", Qt::AlignTop | Qt::AlignBottom}};
        for (const auto& [tag, text] : texts)
            for (const auto& [where, alignment] : alignments)
                QTest::addRow("%s, %s", tag, where) << text << alignment;
    }
    void handlerTextDrawsAsDrawTextDoes()
    {
        QFETCH(QString, text);
        QFETCH(int, alignment);
        // Away from the corner of the image and with different offsets, so that a text placed from
        // 0, 0 or with x and y swapped would show. Forty wide letters overrun its 90 pixels.
        const QRect rect(1, 2, 90, 17);
        // Both ways start from the same image, font and pen, so a difference can come only from
        // how the text is written.
        const auto paint = [&](bool cached) {
            QImage image(100, 24, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(f->grid->font());
            painter.setPen(Qt::black);
            if (cached)
                f->grid->drawCellText(painter, rect, Qt::Alignment(alignment), text);
            else
                painter.drawText(rect, alignment | Qt::TextSingleLine, text);
            return image;
        };
        const QImage expected = paint(false);
        QCOMPARE(paint(true), expected);
        // The same call again, now served by the layout the first one kept.
        QCOMPARE(paint(true), expected);
    }

    // Without default drawing the cells keep their background and leave the text to the handler.
    void withoutDefaultDrawingTheHandlerDrawsTheText()
    {
        int handled = 0;
        f->grid->OnDrawColumnCell = [&](DBGrid&, QPainter&, const QRect&, int, GridColumn&,
                                        fw::GridDrawState) { ++handled; };
        f->grid->setDefaultDrawing(false);
        QVERIFY(!f->grid->defaultDrawing());
        // Record 2 is not the current one, so no selection colour covers its background.
        const QRect cell = f->grid->cellRect(2, 0);
        const QImage drawn = repaintedRows(*f->grid).copy(cell);
        QImage background(cell.size(), QImage::Format_RGB32);
        background.fill(f->grid->backgroundColor());
        QCOMPARE(drawn, background);
        // The handler has to be called although the grid draws no text, as otherwise the cell
        // would stay empty for good.
        QVERIFY(handled > 0);
        f->grid->setDefaultDrawing(true);
        QVERIFY(repaintedRows(*f->grid).copy(cell) != background); // "002" drawn again
    }

    // Moves redraw only the rows that change and scrolls copy the rows already drawn: what the
    // window shows must still be what a full repaint draws.
    void movesShowWhatAFullRepaintDraws_data()
    {
        // Record numbers, or: 0 Down key, -1 Up key, -2 PageDown, -3 reload with other rows,
        // -4 the current name edited and posted, -5 a column set as it is, -6 a column made wider
        // and retitled, -7 whole rows selected, -8 the current column moved by Tab.
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<bool>("paintEach"); // false: all the steps before one paint
        QTest::newRow("within the view") << QList<int>{2, 3, 5, 4} << true;
        // Seventeen Downs are more than the rows that fit into the 300-pixel window, so the list
        // has to scroll.
        QTest::newRow("down past the bottom")
            << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << true;
        QTest::newRow("back up past the top")
            << QList<int>{40, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1} << true;
        QTest::newRow("jumps and pages") << QList<int>{150, 3, -2, -2, 199, 198, 1} << true;
        // With no paint in between, the changes of several moves pile up and one paint has to
        // cover them together.
        QTest::newRow("moves between paints")
            << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16} << false;
        // The first reload leaves 120 records and the second 200, so record 50 exists whichever is
        // loaded.
        QTest::newRow("reloads and edits") << QList<int>{30, -3, 0, -4, 0, 0, -3, 50, -4} << true;
        QTest::newRow("reloads and edits between paints")
            << QList<int>{30, -3, 0, -4, 0, -3, 50, -4} << false;
        QTest::newRow("column settings") << QList<int>{5, -5, 0, -6, -5, 0, -6} << true;
        QTest::newRow("whole row selected")
            << QList<int>{-7, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, -1} << true;
        QTest::newRow("another current column")
            << QList<int>{-8, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40} << true;
    }
    void movesShowWhatAFullRepaintDraws()
    {
        QFETCH(QList<int>, steps);
        QFETCH(bool, paintEach);
        // The factor makes the names differ from load to load: record 3 is "Candidato 21" with 7
        // and "Candidato 36" with 12, so a row left from the old list is visible at once.
        const auto rows = [](int n, int factor) {
            std::string json =
                R"({"fields":[{"name":"N","type":"integer"},{"name":"NOME","type":"string","size":20}],"rows":[)";
            for (int i = 1; i <= n; ++i)
                json += (i > 1 ? ",[" : "[") + std::to_string(i) + ",\"Candidato " +
                        std::to_string(i * factor) + "\"]";
            return json + "]}";
        };
        ClientDataSet big;
        big.addField("N", FieldType::Integer);
        big.addField("NOME", FieldType::String, 20);
        big.setDataJson(rows(200, 7));
        core::DataSource src;
        src.setDataSet(&big);
        f->grid->clearColumns();
        f->grid->addColumn("N", "Nº", 40);
        f->grid->addColumn("NOME", "Nome", 160);
        f->grid->setOptions(f->grid->options() | GridOption::Indicator);
        f->grid->setDataSource(&src);
        // Gets the first full paint done. Otherwise it would still be pending and would hide
        // whatever the first step fails to redraw.
        QCoreApplication::processEvents();
        int reloads = 0;
        for (int step : steps) {
            if (step > 0) {
                big.setRecNo(step);
            } else if (step == -3) {
                ++reloads;
                // The first reload gives 120 rows with factor 12, the second 200 with factor 13:
                // the list gets shorter and then longer again.
                big.setDataJson(rows(reloads % 2 ? 120 : 200, 11 + reloads));
            } else if (step == -4) {
                // Edited through the data set and not by typing, so the grid learns of the change
                // only from the set.
                big.edit();
                big.fieldByName("NOME").setAsString("Outro nome");
                big.post();
            } else if (step == -5) {
                GridColumn& name = f->grid->column(1);
                // Setting what is already set must leave the picture right, whether or not the
                // grid redraws for it.
                name.setWidth(name.width());
                name.setReadOnly(name.readOnly());
            } else if (step == -7) {
                // Stays on for the rest of the steps, so each later move changes the look of two
                // whole rows.
                f->grid->setOption(GridOption::RowSelect);
            } else if (step == -8) {
                f->key(Qt::Key_Tab);
            } else if (step == -6) {
                GridColumn& name = f->grid->column(1);
                name.setWidth(name.width() + 10);
                name.setTitle(name.title() + "+");
            } else {
                f->key(step == 0 ? Qt::Key_Down : step == -1 ? Qt::Key_Up : Qt::Key_PageDown);
            }
            if (paintEach) {
                // Lets the pending paint reach the window before it is compared with a full
                // repaint.
                QCoreApplication::processEvents();
                QCOMPARE(shownRows(*f->grid), repaintedRows(*f->grid));
            }
        }
        // The only comparison for the rows that paint once at the end.
        QCoreApplication::processEvents();
        QCOMPARE(shownRows(*f->grid), repaintedRows(*f->grid));
        f->grid->setDataSource(&f->source);
    }

    // In a long list a move does not move the slider by a pixel, and the scroll bar is then left
    // as it is drawn; it must still show where the list is.
    void scrollBarOfALongListShowsWhereTheListIs()
    {
        ClientDataSet big;
        big.addField("N", FieldType::Integer);
        std::string json = R"({"fields":[{"name":"N","type":"integer"}],"rows":[)";
        for (int i = 1; i <= 100000; ++i)
            json += (i > 1 ? ",[" : "[") + std::to_string(i) + "]";
        big.setDataJson(json + "]}");
        core::DataSource src;
        src.setDataSet(&big);
        f->grid->clearColumns();
        // With the columns cleared, the grid makes its single column from the field N.
        f->grid->setDataSource(&src);
        QScrollBar* bar = f->grid->verticalScrollBar();
        QCoreApplication::processEvents();
        QVERIFY(bar->isVisible());
        // Handles the pending paint first, then compares the bar in the window with one drawn
        // anew.
        const auto same = [&] {
            QCoreApplication::processEvents();
            return shown(bar) == repainted(bar);
        };
        // In a window 300 pixels high one pixel of the bar stands for more than 300 of the 100000
        // rows, so thirty moves together shift the slider by a pixel at most.
        for (int i = 0; i < 30; ++i) {
            f->key(Qt::Key_Down);
            QVERIFY2(same(), qPrintable(QString("after %1 rows down").arg(i + 1)));
        }
        // Mixes long jumps, which must redraw the bar, with steps to a neighbour, as 50000 to
        // 50001, which need not, and takes in both ends of the list.
        for (int rec : {50000, 50001, 99999, 100000, 99990, 2, 1, 3000}) {
            big.setRecNo(rec);
            QVERIFY2(same(), qPrintable(QString("at record %1").arg(rec)));
        }
        f->key(Qt::Key_End, Qt::ControlModifier);
        QVERIFY(same());
        f->key(Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(same());
        f->grid->setDataSource(&f->source);
    }

    // A million records in one column, so each cell drawn is one row and the count of calls can be
    // held against visibleRowCount. The count covers the jump to the end as well as the repaint.
    void scrollingAMillionRowsPaintsOnlyVisibleRows()
    {
        ClientDataSet big;
        big.addField("N", FieldType::Integer);
        std::string json = R"({"fields":[{"name":"N","type":"integer"}],"rows":[)";
        for (int i = 1; i <= 1000000; ++i)
            json += (i > 1 ? ",[" : "[") + std::to_string(i) + "]";
        json += "]}";
        big.setDataJson(json);
        core::DataSource src;
        src.setDataSet(&big);
        f->grid->clearColumns();
        f->grid->setDataSource(&src);
        int drawn = 0;
        f->grid->OnDrawColumnCell = [&](DBGrid&, QPainter&, const QRect&, int, GridColumn&,
                                        fw::GridDrawState) { ++drawn; };
        f->key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(big.recNo(), 1000000);
        f->grid->viewport()->repaint();
        QVERIFY(drawn > 0);
        QVERIFY(drawn <= f->grid->visibleRowCount());
        // The last record has a place in the view, so the few rows drawn are those at the end of
        // the list.
        QVERIFY(!f->grid->cellRect(1000000, 0).isEmpty());
        f->grid->setDataSource(&f->source);
    }
};

QTEST_MAIN(TestGrid)
#include "test_grid.moc"
