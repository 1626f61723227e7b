/*
 * Marks grid rows whose changes are still unsent and words the texts for a refused change. The
 * drawing functions find the record from the cell's rectangle, ask isUnsentRow about it, and then
 * restyle or repaint the cell. The two refusal texts share the same advice, chosen by the reason
 * given.
 */
#include "unsent_changes.h"

#include "core/client_data_set.h"
#include "core/field.h"
#include "framework/widgets/grid_column.h"

#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace qrv::module::unsent {

using core::ClientDataSet;
using core::DataSetState;

QColor textColor()
{
    return QColor(0xA0, 0x10, 0x10);
}

bool isUnsentRow(const ClientDataSet& dataSet, int recNo)
{
    // Also turns away the 0 that drawnRecNo returns when it finds no row.
    if (recNo < 1 || recNo > dataSet.recordCount())
        return false;
    // The row being inserted is still being typed, so it is not marked yet.
    if (dataSet.state() == DataSetState::Insert && recNo == dataSet.recNo())
        return false;
    return dataSet.updateStatusAt(recNo) != ClientDataSet::UpdateStatus::Unmodified;
}

int drawnRecNo(const fw::DBGrid& grid, const QRect& cell, int dataCol)
{
    // The loop includes one row past the visible count, which covers a last row shown only in
    // part.
    const int last = grid.topRow() + grid.visibleRowCount();
    for (int r = grid.topRow(); r <= last; ++r) {
        if (grid.cellRect(r, dataCol) == cell)
            return r;
    }
    return 0;
}

bool markIfUnsent(const fw::DBGrid& grid, QPainter& canvas, const QRect& cell, int dataCol,
                  fw::GridDrawState state)
{
    const ClientDataSet* ds = grid.dataSet();
    if (!ds || !isUnsentRow(*ds, drawnRecNo(grid, cell, dataCol)))
        return false;
    // The canvas keeps the italic font and the pen after the return, so a caller that draws more
    // must set its own.
    QFont font = canvas.font();
    font.setItalic(true);
    canvas.setFont(font);
    // On a selected row the pen stays as the caller set it, to suit the highlight behind the text.
    if (!state.selected)
        canvas.setPen(textColor());
    return true;
}

void drawCellIfUnsent(fw::DBGrid& grid, QPainter& canvas, const QRect& cell, int dataCol,
                      fw::GridColumn& column, fw::GridDrawState state)
{
    const ClientDataSet* ds = grid.dataSet();
    if (!ds || !isUnsentRow(*ds, drawnRecNo(grid, cell, dataCol)))
        return;
    // Covers what the cell already shows before the text is drawn again.
    canvas.fillRect(cell,
                    state.selected ? grid.palette().color(QPalette::Highlight) : grid.backgroundColor());
    // Set before markIfUnsent, which replaces it on rows that are not selected.
    canvas.setPen(grid.palette().color(QPalette::HighlightedText));
    markIfUnsent(grid, canvas, cell, dataCol, state);
    const QString text = column.field() ? column.field()->displayText() : QString();
    canvas.drawText(cell.adjusted(2, 0, -2, 0),
                    int(column.alignment() | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    if (state.focused) {
        QStyleOptionFocusRect focus;
        focus.initFrom(&grid);
        focus.rect = cell;
        focus.backgroundColor = grid.palette().color(QPalette::Highlight);
        grid.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &canvas, &grid);
    }
}

namespace {

// Another user's change in between: sending the same change again can only be refused again.
bool isConflict(const QString& reason)
{
    // The conflict is known only by these words in the message, so rewording it changes the advice
    // given.
    return reason.contains(QStringLiteral("outro usuário"), Qt::CaseInsensitive);
}

QString whatToDo(const QString& reason)
{
    if (isConflict(reason))
        return QStringLiteral("Use Atualizar para carregar o que está gravado e refaça a alteração.");
    return QStringLiteral("Altere a linha e confirme para enviá-la de novo, ou use Atualizar para "
                          "descartá-la e carregar o que está gravado.");
}

} // namespace

// Puts the reason and the advice on lines of their own; refusalNote joins them in one line.
QString refusalHint(const QString& reason)
{
    QString hint = QStringLiteral("Esta alteração não está gravada: o servidor não a aceitou.");
    if (!reason.isEmpty())
        hint += QStringLiteral("\nMotivo: ") + reason;
    return hint + QLatin1Char('\n') + whatToDo(reason);
}

QString refusalNote(const QString& reason)
{
    QString note = QStringLiteral("Alteração não gravada");
    if (!reason.isEmpty())
        note += QStringLiteral(": ") + reason;
    return note + QLatin1Char(' ') + whatToDo(reason);
}

void focusAfterFailure(fw::DBGrid& grid, const QString& fieldName)
{
    // Moving the focus is a mere convenience after a failure, so an exception here is dropped and
    // does not hide the first one.
    try {
        grid.focusField(fieldName);
    } catch (...) {
    }
}

} // namespace qrv::module::unsent
