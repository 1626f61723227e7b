/*
 * Turns key presses on the grid into an incremental search of one field. eventFilter picks out
 * printable keys and hands their text to type, which extends or restarts the search text, asks
 * findFrom for a matching row and moves the data set there. Searches start at row 1, and 0 stands
 * for no match.
 */
#include "framework/widgets/grid_type_ahead.h"

#include "framework/services/guard.h"
#include "framework/widgets/db_grid.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QKeyEvent>

namespace qrv::fw {

GridTypeAhead::GridTypeAhead(DBGrid& grid, const QString& fieldName)
    : QObject(&grid), m_grid(grid), m_field(fieldName)
{
    grid.installEventFilter(this);
}

bool GridTypeAhead::browsing() const
{
    const core::ClientDataSet* ds = m_grid.dataSet();
    return ds && ds->active() && ds->state() == core::DataSetState::Browse && !m_grid.editorMode();
}

int GridTypeAhead::findFrom(int recNo, const QString& text) const
{
    const core::ClientDataSet* ds = m_grid.dataSet();
    const core::Field* f = ds->findField(m_field);
    return f ? ds->findStartingWith(f->index(), text, recNo) : 0;
}

bool GridTypeAhead::type(const QString& text)
{
    if (!browsing())
        return false;
    // The pause is measured from the previous key, not the first, so steady typing keeps extending
    // the text.
    const bool extending = !m_typed.isEmpty() && m_lastKey.isValid() && m_lastKey.elapsed() < kPauseMs;
    m_lastKey.start();
    m_typed = extending ? m_typed + text : text;
    core::ClientDataSet* ds = m_grid.dataSet();
    // The first row starting with a longer text cannot come before the first one starting with
    // its beginning, which is where the record stands while the search goes on.
    const int found = findFrom(extending && ds->recNo() == m_found ? m_found : 1, m_typed);
    // A miss keeps the longer text and the old m_found, so a further key within the pause extends
    // the text that missed.
    if (found == 0)
        return false;
    if (found != ds->recNo())
        ds->setRecNo(found);
    m_found = found;
    return true;
}

bool GridTypeAhead::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_grid || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Shift and the keypad still type text; with Ctrl or Alt held the key goes on to the grid.
    if (text.isEmpty() || !text.front().isPrint() ||
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return false;
    if (!browsing() || (m_typed.isEmpty() && text.front().isSpace()))
        return false;
    guard([&] { type(text); });
    return true;
}

} // namespace qrv::fw
