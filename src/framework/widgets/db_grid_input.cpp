// The grid's keys, focus and mouse.
#include "framework/services/guard.h"
#include "framework/services/status_message.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_grid_p.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <optional>

namespace qrv::fw {

using core::ClientDataSet;
using core::DataSetState;
using core::Field;

using namespace grid;

namespace {

// Keys the grid acts on while editing, which win over window shortcuts; in the cell editor the
// arrows too, which move between rows.
bool winsOverShortcuts(int key, bool inEditor)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
        return true;
    // In the bare grid the arrows are left to a window shortcut bound to them; in the cell editor
    // they win, so they can leave the row.
    case Qt::Key_Up:
    case Qt::Key_Down:
        return inEditor;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- keys

bool DBGrid::deliverChar(QChar& c)
{
    // The handler receives c by reference and may replace or clear it, so the character as typed
    // is kept for the refusal note.
    const QChar typed = c;
    if (OnKeyPress)
        OnKeyPress(*this, c);
    // Enter (13) and Backspace (8) are not printable, so a screen that discards them causes no
    // beep or note. Only a visible character that got lost is reported.
    if (c.isNull() && typed.isPrint())
        refuseTyping(typed, false);
    // Callers must go on with c, not with what was typed: a handler may have turned "a" into "A".
    return !c.isNull();
}

void DBGrid::refuseTyping(QChar c, bool cellReadOnly)
{
    if (!canEdit())
        return; // a list that is only browsed: typing there is the screen's (type-ahead)
    QApplication::beep();
    const GridColumn* col = selectedColumn();
    const QString title = col ? col->title() : QString();
    showStatus(
        cellReadOnly
            ? QStringLiteral("A coluna \u201C%1\u201D não pode ser alterada: o que foi "
                             "digitado não entrou. Tab ou Enter vão para a próxima "
                             "coluna editável.")
                  .arg(title)
            : QStringLiteral("\u201C%1\u201D não é aceito na coluna \u201C%2\u201D.").arg(QString(c), title));
}

// Handles a character typed on a cell whose editor is closed. The set is put into edit before the
// editor opens, and the character then replaces the whole old text: typing "x" on "abc" leaves
// "x".
void DBGrid::typeChar(QChar c)
{
    if (!canEditCell()) {
        refuseTyping(c, true);
        return;
    }
    if (!ensureEditing())
        return;
    if (!m_editorOpen)
        showEditor();
    // showEditor() returns without opening when the cell cannot be edited or there is no current
    // record; m_editor may then still be null.
    if (!m_editorOpen)
        return;
    m_editor->selectAll();
    m_editor->insert(QString(c));
    // commitEditor() skips an editor not marked as modified, so without this flag the typed text
    // would never reach the field.
    m_editorModified = true;
}

bool DBGrid::editorAtSide(bool right) const
{
    // Left/Right inside the cell editor: the arrow leaves the cell when the caret is at that end, or
    // when the whole text is selected.
    const int len = m_editor->displayText().size();
    // Without a selection, start and end are both the caret. In "abcd", a caret at 4 lets Right
    // leave and a caret at 0 lets Left leave; a selection of 0 to 4 lets both leave, one of 2 to 4
    // neither. In an empty editor both leave at once.
    const int start = m_editor->hasSelectedText() ? m_editor->selectionStart() : m_editor->cursorPosition();
    const int end = m_editor->hasSelectedText() ? m_editor->selectionEnd() : start;
    if (right)
        return (start == 0 || end == start) && end == len;
    return start == 0 && (end == 0 || end == len);
}

// Common path for keys from the grid (keyPressEvent) and from its editor (eventFilter). True means
// the key is used up; false hands it back, to the line edit when fromEditor is set, else to the
// grid's parent. The order matters: OnKeyDown first, then moves, editing keys, clipboard keys and
// at last plain text.
bool DBGrid::handleKey(QKeyEvent* e, bool fromEditor)
{
    int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (OnKeyDown) {
        // A key replaced by the handler steers the two switches below, while the clipboard test
        // and the typed text still come from the original event.
        OnKeyDown(*this, key, mods);
        if (key == 0)
            return true;
    }
    // An empty result means the key belongs to another group; a false one means it belongs here
    // but is left to the receiver, which ends the search as well.
    if (const std::optional<bool> handled = handleMoveKey(key, mods, fromEditor))
        return *handled;
    if (const std::optional<bool> handled = handleEditKey(key, mods, fromEditor))
        return *handled;
    // The line edit carries out these changes itself, but only once the set is in edit. If it
    // cannot be, the result is true and the key is swallowed, so the text stays as it was.
    if (fromEditor && (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                       e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)))
        return !ensureEditing();
    return typeText(e->text(), mods, fromEditor);
}

// Moves between cells and rows: arrows, pages, Home/End, Tab. Empty for any other key.
std::optional<bool> DBGrid::handleMoveKey(int key, Qt::KeyboardModifiers mods, bool fromEditor)
{
    const bool ctrl = mods & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Up:
        moveRows(-1);
        return true;
    case Qt::Key_Down:
        moveRows(1);
        return true;
    case Qt::Key_PageUp:
        // One row of the old page stays in view: with 10 full rows the move is 9. The minimum of 1
        // keeps the key working in a grid only one row high.
        moveRows(-qMax(1, fullyVisibleRows() - 1));
        return true;
    case Qt::Key_PageDown:
        // moveRows() appends a record when asked to go down from the last row. Down wants that,
        // Page Down does not, hence this test. The step is also cut to the rows left: at record 95
        // of 100 with 10 full rows, it is 5, not 9.
        if (currentRecNo() < rowCount())
            moveRows(qMin(qMax(1, fullyVisibleRows() - 1), rowCount() - currentRecNo()));
        return true;
    case Qt::Key_Left:
        if (fromEditor && !ctrl && !editorAtSide(false))
            return false;
        // From the first column the target is -1, which moveColumn() turns down; the key still
        // counts as handled, so the arrow does not go on to the parent.
        moveColumn(m_col - 1, true);
        return true;
    case Qt::Key_Right:
        if (fromEditor && !ctrl && !editorAtSide(true))
            return false;
        moveColumn(m_col + 1, true);
        return true;
    case Qt::Key_Home:
        if (ctrl) {
            moveToRecord(1);
            return true;
        }
        // Inside the editor, plain Home and End move the caret; only with Ctrl do they move the
        // record.
        if (fromEditor)
            return false;
        moveColumn(0, true);
        return true;
    case Qt::Key_End:
        if (ctrl) {
            if (rowCount() > 0)
                moveToRecord(rowCount());
            return true;
        }
        if (fromEditor)
            return false;
        moveColumn(columnCount() - 1, true);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!testOption(GridOption::Tabs) || ctrl)
            return false;
        if (const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier); !tabMove(forward)) {
            // Past the last cell (or before the first): on to the next control, from the grid itself
            // rather than from its editor.
            setFocus(Qt::TabFocusReason);
            // The base version is called on purpose: the grid's own override refuses to pass the
            // focus on while Tabs is set and the focus is inside.
            QAbstractScrollArea::focusNextPrevChild(forward);
        }
        return true;
    default:
        return std::nullopt;
    }
}

// Editing keys: Enter, Esc, Delete, Insert, F2, Backspace. Empty for any other key.
std::optional<bool> DBGrid::handleEditKey(int key, Qt::KeyboardModifiers mods, bool fromEditor)
{
    const bool ctrl = mods & Qt::ControlModifier;
    const bool editing = testOption(GridOption::Editing);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Ctrl+Enter is used up even in a column without an ellipsis button, and it never reaches
        // OnKeyPress.
        if (ctrl) {
            GridColumn* c = selectedColumn();
            if (c && c->buttonStyle() == GridColumn::ButtonStyle::Ellipsis && editing)
                editButtonClick();
            return true;
        }
        QChar c(13);
        if (!deliverChar(c))
            return true;
        if (!editing)
            return false; // lets a dialog's default button have it
        enter();
        return true;
    }
    case Qt::Key_Escape:
        // With no editor open and no edit pending there is nothing to undo, so Esc is passed on,
        // for instance to a dialog that closes on it.
        if (!editing || (!m_editorOpen && !(dataSet() && dataSet()->isEditing())))
            return false;
        escape();
        return true;
    case Qt::Key_Delete:
        if (ctrl) {
            deleteRecord();
            return true;
        }
        // In the editor, the line edit does the deleting once the set is in edit; a set that
        // refuses makes this true and the key is dropped.
        if (fromEditor)
            return !ensureEditing();
        return false;
    case Qt::Key_Insert:
        // The current row is posted or cancelled before the new one is inserted. On a new row
        // still untouched the key does nothing here, so empty rows do not pile up.
        if (mods == Qt::NoModifier && canEdit() && !isUntouchedRow()) {
            if (!leaveRow())
                return true;
            hideEditor();
            dataSet()->insert();
            return true;
        }
        return false;
    case Qt::Key_F2:
        if (m_editorOpen)
            setEditorMode(false);
        else
            showEditor();
        return true;
    case Qt::Key_Backspace: {
        QChar c(8);
        if (!deliverChar(c))
            return true;
        if (fromEditor)
            return !ensureEditing();
        // On a closed cell Backspace opens the editor and empties the whole text, rather than
        // removing its last character.
        if (!canEditCell() || !ensureEditing())
            return true;
        showEditor();
        if (m_editorOpen) {
            m_editor->selectAll();
            m_editor->del();
            m_editorModified = true;
        }
        return true;
    }
    default:
        return std::nullopt;
    }
}

// Printable text typed into the current cell: into the open editor, or opening it.
bool DBGrid::typeText(const QString& text, Qt::KeyboardModifiers mods, bool fromEditor)
{
    if (text.isEmpty() || !text.at(0).isPrint() || (mods & Qt::ControlModifier))
        return false;
    // One key event can carry several characters. For "ab" on a closed cell, "a" goes through
    // typeChar(), which opens the editor and replaces the text; "b" then finds the editor open and
    // is inserted after it. Sending both through typeChar() would leave only "b".
    for (QChar original : text) {
        QChar c = original;
        if (!deliverChar(c))
            continue;
        if (fromEditor) {
            if (!ensureEditing())
                continue;
            m_editor->insert(QString(c));
            m_editorModified = true;
        } else if (m_editorOpen) {
            if (ensureEditing()) {
                m_editor->insert(QString(c));
                m_editorModified = true;
            }
        } else {
            typeChar(c);
        }
    }
    // True even if every character was refused; otherwise the line edit would insert the original
    // text itself, past OnKeyPress.
    return true;
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    bool consumed = true; // a key whose handling failed is not passed on
    guard([&] { consumed = handleKey(e, false); });
    if (consumed)
        e->accept();
    else
        e->ignore();
}

// Qt asks this before it delivers Tab as a key press; only a false answer lets the key reach
// keyPressEvent() and so tabMove().
bool DBGrid::focusNextPrevChild(bool next)
{
    // With Tabs the grid keeps Tab for moving between cells (keyPressEvent).
    if (testOption(GridOption::Tabs) && (hasFocusInside()))
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool DBGrid::event(QEvent* e)
{
    // Qt sends ShortcutOverride before it triggers a shortcut; accepting it makes the key arrive
    // as a normal key press. A grid without Editing leaves these keys to the window.
    if (e->type() == QEvent::ShortcutOverride && testOption(GridOption::Editing) &&
        winsOverShortcuts(static_cast<QKeyEvent*>(e)->key(), false)) {
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

bool DBGrid::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_editor) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Stays true if handleKey() throws, so the line edit does not act on a key whose
            // handling failed.
            bool consumed = true;
            guard([&] { consumed = handleKey(k, true); });
            return consumed;
        }
        if (e->type() == QEvent::ShortcutOverride &&
            winsOverShortcuts(static_cast<QKeyEvent*>(e)->key(), true)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

// ---------------------------------------------------------------- focus

bool DBGrid::ownsWidget(QWidget* w) const
{
    return w && (w == this || w == viewport() || (m_editor && w == m_editor));
}

bool DBGrid::hasFocusInside() const
{
    return hasFocus() || (m_editor && m_editor->hasFocus());
}

// m_hadFocus turns the many raw focus changes into a single OnEnter and OnExit: passing between
// grid, viewport and editor raises neither. It is changed before any handler runs, so a handler
// that moves the focus does not set off the same event again.
void DBGrid::onFocusChanged(QWidget* /*old*/, QWidget* now)
{
    if (ownsWidget(now)) {
        updateAll();
        if (!m_hadFocus) {
            m_hadFocus = true;
            guard([&] {
                if (OnEnter)
                    OnEnter(*this);
            });
        }
        return;
    }
    // Focus going to another window (a dialog opened from a handler) does not leave the grid, nor
    // does focus passing through a menu bar or a frame around the grid (an MDI sub-window takes it
    // for a moment when a toolbar button that never takes focus is clicked).
    if (!m_hadFocus || !now || now->window() != window() || qobject_cast<QMenuBar*>(now) ||
        now->isAncestorOf(this))
        return;
    m_hadFocus = false;
    updateAll();
    guard([&] {
        try {
            ClientDataSet* ds = dataSet();
            if (testOption(GridOption::CancelOnExit) && isUntouchedRow()) {
                hideEditor();
                ds->cancel();
            } else {
                // Only the cell's text is written to its field here; unlike leaveRow(), this does
                // not post the record.
                commitEditor();
            }
        } catch (...) {
            // A refused text calls the focus back and is thrown on to the guard, which skips
            // closing the editor and OnExit.
            grabFocusBack();
            throw;
        }
        if (!testOption(GridOption::AlwaysShowEditor))
            hideEditor();
        if (OnExit)
            OnExit(*this);
    });
}

void DBGrid::grabFocusBack()
{
    // Deferred to the event loop because the focus change is still under way. Whether the editor
    // is open is checked when the timer fires, and with the grid as context the call is dropped if
    // the grid is gone.
    QTimer::singleShot(0, this, [this] {
        if (m_editorOpen && m_editor)
            m_editor->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    });
}

void DBGrid::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    if (m_editorOpen && m_editor && m_editor->isVisible())
        m_editor->setFocus(Qt::OtherFocusReason);
    else if (testOption(GridOption::AlwaysShowEditor))
        guard([&] { showEditor(); });
    updateAll();
}

void DBGrid::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // How the selection is drawn depends on the focus.
    updateAll();
}

// ---------------------------------------------------------------- mouse

void DBGrid::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        // The row clicked becomes the current one first, so a context menu acts on what was clicked.
        guard([&] {
            if (!hasFocusInside())
                setFocus(Qt::MouseFocusReason);
            const int rec = rowAt(pos.y());
            if (rec >= 1 && rec != currentRecNo())
                moveToRecord(rec);
        });
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    guard([&] {
        if (!hasFocusInside())
            setFocus(Qt::MouseFocusReason);
        // Tested before the titles, so starting a resize does not also raise OnTitleClick.
        const int handle = resizeHandleAt(pos);
        if (handle >= 0) {
            m_resizing = handle;
            m_resizeStart = pos.x();
            m_resizeWidth = column(handle).width();
            return;
        }
        const int col = columnAt(pos.x());
        if (pos.y() < titleHeight()) {
            if (col >= 0 && OnTitleClick)
                OnTitleClick(*this, column(col));
            return;
        }
        const int rec = rowAt(pos.y());
        if (rec < 1)
            return;
        // Taken before anything moves: a click on another cell only selects it, and a further
        // click on the now current cell opens the editor.
        const bool currentCell = rec == currentRecNo() && col == m_col;
        if (currentCell && editButtonRect().contains(pos)) {
            editButtonClick();
            return;
        }
        // The row changes before the column, so OnColExit and OnColEnter run with the clicked
        // record current. A row that cannot be left ends the click with the column unchanged.
        if (rec != currentRecNo() && !moveToRecord(rec))
            return;
        if (col >= 0 && col != m_col)
            moveColumn(col, true);
        else if (currentCell && canEditCell() && !m_editorOpen)
            showEditor();
    });
}

void DBGrid::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (m_resizing >= 0) {
        GridColumn& c = column(m_resizing);
        // Reckoned from the press, not from the last move, so nothing adds up: a width of 64
        // pressed at x 200 becomes 94 at 230, and 64 again back at 200. Far to the left the
        // minimum width holds.
        c.setWidth(qMax(kMinColumnWidth, m_resizeWidth + pos.x() - m_resizeStart));
        return;
    }
    viewport()->setCursor(resizeHandleAt(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e)
{
    m_resizing = -1;
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // The press that comes before a double click has already moved the cursor, so only the event
    // is raised here.
    if (e->button() != Qt::LeftButton || pos.y() < titleHeight() || rowAt(pos.y()) < 1)
        return;
    guard([&] {
        if (OnDblClick)
            OnDblClick(*this);
    });
}

void DBGrid::wheelEvent(QWheelEvent* e)
{
    QAbstractScrollArea::wheelEvent(e);
}

} // namespace qrv::fw
