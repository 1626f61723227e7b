// The grid's geometry and painting.
#include "framework/services/guard.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_grid_p.h"
#include "framework/widgets/grid_text_cache.h"
#include "framework/widgets/grid_title_sort.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolTip>

namespace qrv::fw {

using core::ClientDataSet;
using core::DataSetState;
using core::Field;

using namespace grid;

// ---------------------------------------------------------------- geometry

int DBGrid::indicatorWidth() const
{
    return testOption(GridOption::Indicator) ? kIndicatorWidth : 0;
}

// Gives the column's left edge in unscrolled content coordinates, so callers subtract m_hOffset to
// get a viewport position. With an indicator of 12 and widths 50 and 30, columnLeft(2) is 92.
// Passing columnCount() is allowed and gives the right edge of the last column.
int DBGrid::columnLeft(int column) const
{
    int x = indicatorWidth();
    for (int i = 0; i < column && i < columnCount(); ++i)
        x += m_columns[size_t(i)]->width();
    return x;
}

int DBGrid::totalWidth() const
{
    // The indicator is part of this width, as it is part of the viewport width it gets compared
    // with.
    return columnLeft(columnCount());
}

int DBGrid::fullyVisibleRows() const
{
    // Counts whole rows only, for paging and scrolling. With 80 pixels below the titles and rows
    // of 18 this is 4, while visibleRowCount() rounds up to 5 for painting. The minimum of 1 keeps
    // the page step and the sums in scrollToRecord valid in a very low viewport.
    return qMax(1, (viewport()->height() - titleHeight()) / rowHeight());
}

int DBGrid::visibleRowCount() const
{
    const int h = viewport()->height() - titleHeight();
    return h <= 0 ? 0 : (h + rowHeight() - 1) / rowHeight();
}

QRect DBGrid::cellRect(int recNo, int col) const
{
    // Records count from 1 and m_topRow is the first one drawn, so a recNo of 0 also ends here
    // with an empty rectangle.
    if (col < 0 || col >= columnCount() || recNo < m_topRow || recNo > rowCount())
        return {};
    const int y = titleHeight() + (recNo - m_topRow) * rowHeight();
    if (y >= viewport()->height())
        return {};
    const int x = columnLeft(col) - m_hOffset;
    int w = column(col).width();
    int h = rowHeight();
    // Leaves out the pixel that paintRow gives to each grid line, so the rectangle matches the one
    // paintCell fills.
    if (testOption(GridOption::ColLines))
        --w;
    if (testOption(GridOption::RowLines))
        --h;
    // A column wholly behind the indicator or past the right edge gives nothing. One that is
    // partly hidden comes back at full width, so x can lie left of the indicator.
    if (w <= 0 || x + w <= indicatorWidth() || x >= viewport()->width())
        return {};
    return QRect(x, y, w, h);
}

QRect DBGrid::titleRect(int col) const
{
    if (col < 0 || col >= columnCount() || !testOption(GridOption::Titles))
        return {};
    return QRect(columnLeft(col) - m_hOffset, 0, column(col).width(), titleHeight());
}

bool DBGrid::showsEditButton() const
{
    GridColumn* c = selectedColumn();
    // The button needs a current record and an editable grid in cell mode. The last condition ties
    // it to the focus in the same way as the selection colour in paintCell.
    return c && c->buttonStyle() == GridColumn::ButtonStyle::Ellipsis && testOption(GridOption::Editing) &&
           !testOption(GridOption::RowSelect) && !m_readOnly && currentRecNo() > 0 &&
           (hasFocusInside() || testOption(GridOption::AlwaysShowSelection));
}

QRect DBGrid::editButtonRect() const
{
    if (!showsEditButton())
        return {};
    const QRect cell = cellRect(currentRecNo(), m_col);
    if (cell.isEmpty())
        return {};
    // The button takes at most half of a narrow cell: 10 pixels of 20, but 16 of 100.
    // QRect::right() is the last pixel inside, hence the + 1 that sets the button flush with the
    // cell's edge.
    const int w = qMin(kEditButtonWidth, cell.width() / 2);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

int DBGrid::rowAt(int y) const
{
    // Zero stands for no record, both over the titles and below the last row. With titles of 20,
    // rows of 18 and m_topRow at 5, y = 60 gives 5 + 40 / 18 = 7.
    if (y < titleHeight())
        return 0;
    const int rec = m_topRow + (y - titleHeight()) / rowHeight();
    return rec <= rowCount() ? rec : 0;
}

int DBGrid::columnAt(int x) const
{
    // Columns scroll beneath the indicator, so a point over it has to be turned away before the
    // walk could match one of them.
    if (x < indicatorWidth())
        return -1;
    int left = indicatorWidth() - m_hOffset;
    for (int i = 0; i < columnCount(); ++i) {
        const int w = m_columns[size_t(i)]->width();
        if (x >= left && x < left + w)
            return i;
        left += w;
    }
    return -1;
}

int DBGrid::resizeHandleAt(const QPoint& p) const
{
    if (!testOption(GridOption::ColumnResize) || !testOption(GridOption::Titles) || p.y() >= titleHeight())
        return -1;
    int right = indicatorWidth() - m_hOffset;
    for (int i = 0; i < columnCount(); ++i) {
        right += m_columns[size_t(i)]->width();
        // The handle reaches kResizeMargin pixels to both sides of a column's right edge. Where
        // two edges are in reach of the same point, the left column wins.
        if (qAbs(p.x() - right) <= kResizeMargin)
            return i;
    }
    return -1;
}

void DBGrid::updateScrollBars()
{
    const int rows = rowCount();
    const int fully = fullyVisibleRows();
    QScrollBar* v = verticalScrollBar();
    // The vertical bar counts rows from 0 and m_topRow counts from 1. With 100 rows and 4 fitting,
    // the range ends at 96, so the last position shows rows 97 to 100. The horizontal bar counts
    // pixels.
    v->setRange(0, qMax(0, rows - fully));
    v->setPageStep(fully);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, qMax(0, totalWidth() - viewport()->width()));
    h->setPageStep(qMax(1, viewport()->width()));
    h->setSingleStep(20);
    // Setting a smaller range can pull the bar's value back, so both offsets are read again from
    // the bars.
    m_topRow = v->value() + 1;
    m_hOffset = h->value();
}

void DBGrid::scrollToRecord(int recNo)
{
    // Moves by the least that brings the whole row into view. With m_topRow at 5 and 4 rows
    // fitting, record 10 makes row 7 the top, record 3 makes row 3 the top, and record 6 moves
    // nothing.
    const int fully = fullyVisibleRows();
    int top = m_topRow;
    if (recNo < top)
        top = recNo;
    else if (recNo > top + fully - 1)
        top = recNo - fully + 1;
    verticalScrollBar()->setValue(qMax(0, top - 1));
    // The bar holds the value within its range, so the row that was really reached is taken from
    // it.
    m_topRow = verticalScrollBar()->value() + 1;
}

void DBGrid::ensureCurrentVisible()
{
    const int cur = currentRecNo();
    if (cur > 0)
        scrollToRecord(cur);
    if (m_col >= 0 && m_col < columnCount()) {
        // left is the offset that puts the column right beside the indicator, while right is the
        // column's end in content coordinates. For a column from 212 to 312, an indicator of 12
        // and a viewport of 200, an offset of 0 becomes min(200, 112) = 112. A column too wide to
        // fit takes left, so its beginning shows.
        const int left = columnLeft(m_col) - indicatorWidth();
        const int right = columnLeft(m_col + 1);
        QScrollBar* h = horizontalScrollBar();
        if (left < h->value())
            h->setValue(left);
        else if (right > h->value() + viewport()->width())
            h->setValue(qMin(left, right - viewport()->width()));
        m_hOffset = h->value();
    }
    placeEditor();
}

void DBGrid::scrollContentsBy(int dx, int dy)
{
    m_topRow = verticalScrollBar()->value() + 1;
    m_hOffset = horizontalScrollBar()->value();
    placeEditor();
    // A vertical scroll of a few rows moves the rows already drawn (a copy within the backing
    // store) and paints only the rows it uncovers. An open editor lies over the rows: then, and
    // for anything else, everything is drawn again.
    const bool editorShown = m_editorOpen && m_editor && m_editor->isVisible();
    if (dx != 0 || dy == 0 || qAbs(dy) >= visibleRowCount() || editorShown) {
        updateAll();
        return;
    }
    const int top = titleHeight();
    // dy counts rows, as the bar does, and is negative when the bar moves down, which shifts the
    // picture up. The rectangle starts below the titles, so they stay in place.
    viewport()->scroll(0, dy * rowHeight(), QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void DBGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Settles m_topRow and m_hOffset for the new size before the editor is placed.
    updateScrollBars();
    placeEditor();
}

bool DBGrid::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && OnCellHint) {
        const QPoint pos = static_cast<QHelpEvent*>(e)->pos();
        const int rec = rowAt(pos.y());
        const int col = columnAt(pos.x());
        QString hint;
        // Over the titles, the indicator or blank space no hint is asked for, and the empty text
        // hides a tip still showing. The cell's rectangle passed to showText makes Qt close the
        // tip once the mouse leaves that cell.
        if (rec >= 1 && col >= 0)
            guard([&] { hint = OnCellHint(*this, rec, col); });
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), hint, viewport(),
                               cellRect(rec, col));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

// ---------------------------------------------------------------- painting

QRect DBGrid::rowRect(int recNo) const
{
    // The partly visible bottom row counts too. A record number of 0 lies before m_topRow and
    // gives an empty rectangle, at which updateCurrentMarks stops.
    if (recNo < m_topRow || recNo >= m_topRow + visibleRowCount())
        return {};
    return QRect(0, titleHeight() + (recNo - m_topRow) * rowHeight(), viewport()->width(), rowHeight());
}

void DBGrid::updateAll()
{
    m_shownCurrent = currentRecNo();
    viewport()->update();
}

void DBGrid::updateRows()
{
    // The titles do not depend on the data: a reload or an edit leaves them as they are drawn.
    m_shownCurrent = currentRecNo();
    const int top = titleHeight();
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void DBGrid::updateCurrentMarks(int recNo)
{
    // Being the current row shows in the indicator and the current cell only (the whole row with
    // RowSelect).
    const QRect row = rowRect(recNo);
    if (row.isEmpty())
        return;
    if (testOption(GridOption::RowSelect) || m_col < 0 || m_col >= columnCount()) {
        viewport()->update(row);
        return;
    }
    if (indicatorWidth() > 0)
        viewport()->update(QRect(0, row.top(), indicatorWidth(), row.height()));
    // Takes the full column width, grid line included. The intersection with the row cuts off what
    // is scrolled out of the viewport.
    const QRect cell(columnLeft(m_col) - m_hOffset, row.top(), column(m_col).width(), row.height());
    viewport()->update(cell & row);
}

void DBGrid::paintEvent(QPaintEvent* e)
{
    // Only what was asked for is drawn: a move asks for two rows, a scroll for the rows it uncovers.
    const QRegion& region = e->region();
    const QRect area = region.boundingRect();
    QPainter p(viewport());
    p.setFont(font());
    // The background comes first because the titles and rows are drawn over it. Without an active
    // set or columns, it and the titles are all that is painted.
    p.fillRect(area, backgroundColor());
    if (area.top() < titleHeight())
        paintTitles(p);
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || columnCount() == 0)
        return;
    const int last = qMin(rowCount(), m_topRow + visibleRowCount() - 1);
    const int cur = currentRecNo();
    const int rh = rowHeight();
    const int top = titleHeight();
    const int width = viewport()->width();
    for (int rec = m_topRow; rec <= last; ++rec) {
        const QRect rowRect(0, top + (rec - m_topRow) * rh, width, rh);
        if (!region.intersects(rowRect))
            continue;
        // The part of this row asked for: a move asks for one cell of the row it leaves.
        const QRect rowArea = region.rectCount() == 1 ? area : (region & rowRect).boundingRect();
        if (rec == cur) {
            paintRow(p, rec, rowRect, rowArea);
        } else {
            // Fields read the row being drawn; no events are raised.
            ClientDataSet::ActiveRecordScope scope(*ds, rec);
            paintRow(p, rec, rowRect, rowArea);
        }
    }
}

void DBGrid::paintTitles(QPainter& p)
{
    const int th = titleHeight();
    if (th == 0)
        return;
    // The title font, pen and clip set below must not carry over to the rows painted next with the
    // same painter.
    p.save();
    p.setFont(titleFont());
    QStyleOptionHeader opt;
    opt.initFrom(this);
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    opt.orientation = Qt::Horizontal;
    if (indicatorWidth() > 0) {
        opt.rect = QRect(0, 0, indicatorWidth(), th);
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
    }
    // Set after the indicator's section is drawn, so that titles scrolled to the left cannot paint
    // over that corner.
    p.setClipRect(QRect(indicatorWidth(), 0, viewport()->width(), th));
    for (int i = 0; i < columnCount(); ++i) {
        const QRect r = titleRect(i);
        if (r.right() < indicatorWidth() || r.left() >= viewport()->width())
            continue;
        opt.rect = r;
        opt.sortIndicator = sortIndicatorOf(column(i));
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        p.setPen(palette().color(QPalette::ButtonText));
        // m_titleMarkRoom lowers the top of the text area, which keeps that strip free for the
        // sort mark.
        m_titleTexts->draw(p, r.adjusted(3, m_titleMarkRoom, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           column(i).title());
        drawSortIndicator(p, opt, sortMarkRect(r, m_titleMarkRoom), this);
    }
    // opt still holds the last column's sort state, which the blank section filling the rest of
    // the header must not show.
    opt.sortIndicator = QStyleOptionHeader::None;
    const int end = totalWidth() - m_hOffset;
    if (end < viewport()->width()) {
        opt.rect = QRect(end, 0, viewport()->width() - end, th);
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
    }
    p.restore();
}

void DBGrid::paintRow(QPainter& p, int recNo, const QRect& rowRect, const QRect& area)
{
    const bool currentRow = recNo == currentRecNo();
    const QColor lines = palette().color(QPalette::Mid);
    // Skipped when the area asked for starts to the right of the indicator, as when a single cell
    // is repainted.
    if (indicatorWidth() > 0 && area.left() < indicatorWidth()) {
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = QRect(0, rowRect.top(), indicatorWidth(), rowRect.height());
        opt.orientation = Qt::Vertical;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        if (currentRow) {
            ClientDataSet* ds = dataSet();
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::ButtonText));
            const QPoint c = opt.rect.center();
            if (ds && ds->isEditing()) {
                // A short bar for a row being changed.
                p.drawRect(QRect(c.x() - 1, c.y() - 4, 3, 8));
            } else {
                // A triangle pointing right, 4 pixels wide and 8 high around the centre.
                const QPoint tri[3] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
                p.drawPolygon(tri, 3);
            }
            p.restore();
        }
    }
    p.save();
    p.setClipRect(QRect(indicatorWidth(), rowRect.top(), viewport()->width(), rowRect.height()));
    for (int col = 0; col < columnCount(); ++col) {
        const int x = columnLeft(col) - m_hOffset;
        const int w = column(col).width();
        // Columns run from left to right: those ending before the area are passed over, and the
        // first one starting beyond it ends the loop.
        if (x + w <= indicatorWidth() || x + w <= area.left())
            continue;
        if (x >= viewport()->width() || x > area.right())
            break;
        QRect cell(x, rowRect.top(), w, rowRect.height());
        // The lines as one-pixel fills: the same pixels as drawLine, at a fraction of its cost.
        if (testOption(GridOption::ColLines)) {
            // The line takes the cell's last pixel column and the cell then shrinks by one. A
            // column at 12 with width 50 has its line at 61 and its cell from 12 to 60.
            p.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), lines);
            cell.setWidth(w - 1);
        }
        if (testOption(GridOption::RowLines)) {
            p.fillRect(QRect(x, cell.bottom(), w, 1), lines);
            cell.setHeight(rowRect.height() - 1);
        }
        paintCell(p, recNo, col, cell, currentRow);
    }
    p.restore();
}

void DBGrid::paintCell(QPainter& p, int recNo, int col, const QRect& cell, bool currentRow)
{
    Q_UNUSED(recNo);
    GridColumn& c = column(col);
    const bool inside = hasFocusInside();
    const bool rowSelect = testOption(GridOption::RowSelect);
    GridDrawState state;
    // With RowSelect the whole current row is highlighted, otherwise just the cell in m_col. The
    // highlight goes when the focus leaves the grid, unless AlwaysShowSelection is set.
    state.selected =
        currentRow && (rowSelect || col == m_col) && (inside || testOption(GridOption::AlwaysShowSelection));
    state.focused = currentRow && col == m_col && hasFocus() && !rowSelect;
    const QColor textColor = palette().color(state.selected ? QPalette::HighlightedText : QPalette::Text);

    p.fillRect(cell, state.selected ? palette().color(QPalette::Highlight) : backgroundColor());
    p.setPen(textColor);
    // Without default drawing the background is still filled, but the text is left to
    // OnDrawColumnCell.
    if (m_defaultDrawing) {
        QString text;
        // Qt does not support exceptions leaving a paint handler. A field that throws leaves its
        // text empty, and the rest of the grid is still painted.
        try {
            if (Field* f = c.field())
                text = f->displayText();
        } catch (const core::Error& e) {
            reportDrawError(e.text());
        } catch (const std::exception& e) {
            reportDrawError(QString::fromUtf8(e.what()));
        }
        m_cellTexts->draw(p, cell.adjusted(2, 0, -2, 0), c.alignment() | Qt::AlignVCenter, text);
    }
    const bool editButton = currentRow && col == m_col && showsEditButton();
    if (!state.focused && !OnDrawColumnCell && !editButton)
        return; // the common cell: no clip needed
    p.save();
    // Intersecting keeps paintRow's clip in force, so neither the focus frame nor a handler can
    // draw over the indicator or a neighbouring cell.
    p.setClipRect(cell, Qt::IntersectClip);
    if (state.focused) {
        QStyleOptionFocusRect fr;
        fr.initFrom(this);
        fr.rect = cell;
        fr.backgroundColor = palette().color(QPalette::Highlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
    if (OnDrawColumnCell) {
        // The handler draws over the default text and may change the painter. This inner save and
        // restore undoes its changes even when it throws, so the edit button that follows gets a
        // known state.
        p.save();
        try {
            OnDrawColumnCell(*this, p, cell, col, c, state);
        } catch (const core::Error& e) {
            reportDrawError(e.text());
        } catch (const std::exception& e) {
            reportDrawError(QString::fromUtf8(e.what()));
        } catch (...) {
            reportDrawError(QStringLiteral("Erro ao desenhar a grade."));
        }
        p.restore();
    }
    if (editButton)
        paintEditButton(p, editButtonRect());
    p.restore();
}

void DBGrid::paintEditButton(QPainter& p, const QRect& r)
{
    if (r.isEmpty())
        return;
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = r;
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("…"));
}

void DBGrid::reportDrawError(const QString& text)
{
    // Painting cannot show a dialog; the error is shown once, after the paint.
    if (text == m_drawError)
        return;
    m_drawError = text;
    // With the grid as context object, Qt drops the call if the grid is destroyed before the timer
    // fires.
    QTimer::singleShot(0, this, [text] { showError(text); });
}

} // namespace qrv::fw
