// The grid's in-place cell editor and its moves between cells and rows.
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_grid_p.h"
#include "framework/widgets/masked_text.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

namespace qrv::fw {

using core::ClientDataSet;
using core::DataSetState;
using core::Field;

using namespace grid;

// ---------------------------------------------------------------- cell editor

void DBGrid::showEditor()
{
    if (!canEditCell() || currentRecNo() < 1)
        return;
    if (!m_editor) {
        m_editor = new QLineEdit(viewport());
        m_editor->setObjectName(QStringLiteral("gridEditor"));
        m_editor->setFrame(false);
        m_editor->hide();
        m_editor->installEventFilter(this);
        connect(m_editor, &QLineEdit::textEdited, this, [this] { m_editorModified = true; });
    }
    const bool focusHere = hasFocusInside();
    const MaskedText mask(selectedColumn()->editMask());
    m_editor->setInputMask(mask.inputMask());
    Field* f = selectedField();
    m_editor->setMaxLength(
        mask.isNull() && f && f->dataType() == core::FieldType::String && f->size() > 0 ? f->size() : 32767);
    m_editor->setFont(font());
    m_editor->setAlignment(selectedColumn()->alignment() | Qt::AlignVCenter);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Base, backgroundColor());
    m_editor->setPalette(pal);
    m_editorOpen = true;
    m_editor->clear();
    loadEditorText();
    m_editor->selectAll();
    placeEditor();
    m_editor->show();
    if (focusHere)
        m_editor->setFocus(Qt::OtherFocusReason);
    updateAll();
}

void DBGrid::hideEditor()
{
    if (!m_editorOpen)
        return;
    m_editorOpen = false;
    m_editorModified = false;
    if (m_editor) {
        if (m_editor->hasFocus())
            setFocus(Qt::OtherFocusReason);
        m_editor->hide();
    }
    updateAll();
}

void DBGrid::loadEditorText()
{
    if (!m_editor || !m_editorOpen)
        return;
    Field* f = selectedField();
    QString t;
    try {
        if (f)
            t = f->text();
    } catch (...) {
        t.clear(); // a failing OnGetText leaves the cell empty rather than escaping a notification
    }
    const MaskedText mask(selectedColumn() ? selectedColumn()->editMask() : QString());
    if (!mask.isNull())
        t = mask.isBlank(t) ? QString() : mask.editorText(t);
    m_editorModified = false;
    // An unchanged text keeps the caret where the user put it.
    if (mask.isNull() ? m_editor->text() == t : mask.fieldText(m_editor->displayText()) == mask.fieldText(t))
        return;
    m_editor->setText(t);
    m_editor->selectAll();
}

void DBGrid::placeEditor()
{
    if (!m_editor || !m_editorOpen)
        return;
    QRect r = cellRect(currentRecNo(), m_col);
    if (r.isEmpty()) {
        // Out of view: parked outside the viewport, so it keeps the focus and its text.
        m_editor->setGeometry(-1000, -1000, 10, 10);
        return;
    }
    if (showsEditButton())
        r.setRight(r.right() - qMin(kEditButtonWidth, r.width() / 2));
    m_editor->setGeometry(r);
}

void DBGrid::commitEditor()
{
    if (!m_editor || !m_editorOpen || !m_editorModified)
        return;
    Field* f = selectedField();
    ClientDataSet* ds = dataSet();
    if (!f || !ds)
        return;
    const MaskedText mask(selectedColumn()->editMask());
    const QString text = mask.isNull() ? m_editor->text() : mask.fieldText(m_editor->displayText());
    const QString typed = m_editor->text();
    const int cursor = m_editor->cursorPosition();
    if (!ds->isEditing() && !ensureEditing())
        return;
    m_committing = true;
    try {
        f->setText(text);
    } catch (...) {
        m_committing = false;
        // The refused entry stays in the editor, in its cell, for the user to correct.
        if (m_editor->text() != typed)
            m_editor->setText(typed);
        m_editor->setCursorPosition(cursor);
        m_editorModified = true;
        throw;
    }
    m_committing = false;
    loadEditorText();
}

// ---------------------------------------------------------------- moving

bool DBGrid::moveColumn(int index, bool raiseEvents)
{
    if (index < 0 || index >= columnCount() || index == m_col)
        return false;
    const int old = m_col;
    commitEditor();
    if (raiseEvents && OnColExit && !m_inColExit) {
        m_inColExit = true;
        try {
            OnColExit(*this);
        } catch (...) {
            m_inColExit = false;
            throw;
        }
        m_inColExit = false;
        if (m_col != old)
            return false; // the handler moved the cursor itself
    }
    const bool keepEditor = m_editorOpen && testOption(GridOption::AlwaysShowEditor);
    hideEditor();
    m_col = index;
    ensureCurrentVisible();
    if (keepEditor)
        showEditor();
    updateAll();
    if (raiseEvents && OnColEnter)
        OnColEnter(*this);
    return true;
}

bool DBGrid::leaveRow()
{
    ClientDataSet* ds = dataSet();
    commitEditor();
    if (ds && ds->isEditing()) {
        if (ds->modified())
            ds->post();
        else
            ds->cancel();
    }
    return !(ds && ds->isEditing());
}

bool DBGrid::moveToRecord(int recNo)
{
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active())
        return false;
    const int cur = ds->recNo();
    if (recNo == cur)
        return true;
    const int insertedAt = ds->state() == DataSetState::Insert ? cur : 0;
    const bool untouched = isUntouchedRow();
    if (!leaveRow())
        return false;
    // A cancelled new row no longer takes up its place.
    if (untouched && insertedAt > 0 && recNo > insertedAt)
        --recNo;
    const bool keepEditor = m_editorOpen && testOption(GridOption::AlwaysShowEditor);
    hideEditor();
    if (ds->recNo() != recNo)
        ds->setRecNo(recNo);
    if (keepEditor)
        showEditor();
    return ds->recNo() == recNo;
}

void DBGrid::moveRows(int delta)
{
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || delta == 0)
        return;
    const int cur = ds->recNo();
    const bool untouched = isUntouchedRow();
    if (delta > 0 && (ds->isEmpty() || cur >= rowCount())) {
        // Past the last row: a new row, unless this one is still an untouched new row.
        if (untouched || !canEdit())
            return;
        if (!leaveRow())
            return;
        hideEditor();
        ds->append();
        ensureCurrentVisible();
        return;
    }
    if (untouched) {
        // Leaving an untouched new row just drops it; the cursor goes back where it was.
        hideEditor();
        ds->cancel();
        return;
    }
    moveToRecord(qBound(1, cur + delta, rowCount()));
}

int DBGrid::nextStopColumn(int from, bool forward) const
{
    const int step = forward ? 1 : -1;
    bool anyEditable = false;
    for (int i = 0; i < columnCount() && !anyEditable; ++i)
        anyEditable = columnEditable(i);
    for (int i = from + step; i >= 0 && i < columnCount(); i += step)
        if (!anyEditable || columnEditable(i))
            return i;
    return -1;
}

bool DBGrid::tabMove(bool forward)
{
    if (columnCount() == 0)
        return false;
    if (const int next = nextStopColumn(m_col, forward); next >= 0) {
        moveColumn(next, true);
        return true;
    }
    // On to the next (previous) row, at its first (last) cell that takes typing.
    const int wrap = nextStopColumn(forward ? -1 : columnCount(), forward);
    if (forward) {
        const bool atEnd = currentRecNo() >= rowCount();
        if (atEnd && (!canEdit() || isUntouchedRow()))
            return false;
        if (moveColumn(wrap, true) || m_col == wrap)
            moveRows(1);
    } else {
        if (currentRecNo() <= 1)
            return false;
        if (moveColumn(wrap, true) || m_col == wrap)
            moveRows(-1);
    }
    // A new row may open cells the old one had closed (a key typed only when inserting).
    if (!columnEditable(m_col))
        if (const int first = nextStopColumn(-1, true); first >= 0)
            moveColumn(first, false);
    return true;
}

bool DBGrid::moveToNextStop()
{
    const int next = nextStopColumn(m_col, true);
    return next >= 0 && moveColumn(next, true);
}

void DBGrid::escape()
{
    ClientDataSet* ds = dataSet();
    if (m_editorOpen && m_editorModified) {
        loadEditorText();
        return;
    }
    hideEditor();
    if (ds && ds->isEditing())
        ds->cancel();
}

void DBGrid::enter()
{
    // Enter writes the cell and goes on to the next cell that takes typing, as Tab does within the
    // row; in the row's last such cell it only writes. On a cell that takes no typing it goes on.
    if (m_editorOpen) {
        commitEditor();
        hideEditor();
        moveToNextStop();
    } else if (canEditCell()) {
        showEditor();
    } else if (canEdit()) {
        moveToNextStop();
    }
}

void DBGrid::deleteRecord()
{
    ClientDataSet* ds = dataSet();
    if (!canEdit() || !ds || (ds->isEmpty() && ds->state() != DataSetState::Insert))
        return;
    if (testOption(GridOption::ConfirmDelete) && !confirmDelete())
        return;
    hideEditor();
    ds->deleteRecord();
}

bool DBGrid::confirmDelete()
{
    return showMessage(MsgKind::Confirmation, QStringLiteral("Excluir o registro?"), MsgButtons::YesNo,
                       QStringLiteral("Confirmação")) == ModalResult::Yes;
}

void DBGrid::editButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick(*this);
}

} // namespace qrv::fw
