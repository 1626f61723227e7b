/*
 * Holds how one grid column looks and behaves, and reports each change of a setting to the grid
 * through changed(). Title, mask and alignment are looked up in steps: a value set here wins,
 * otherwise the field is asked at that moment. The field is never stored but searched for in the
 * grid's current set, so these defaults follow when the grid gets another one.
 */
#include "framework/widgets/grid_column.h"

#include "framework/widgets/db_grid.h"

#include "core/client_data_set.h"
#include "core/field.h"

namespace qrv::fw {

GridColumn::GridColumn(DBGrid& grid, const QString& fieldName) : m_grid(grid), m_fieldName(fieldName) {}

void GridColumn::setFieldName(const QString& name)
{
    m_fieldName = name;
    changed();
}

QString GridColumn::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    if (core::Field* f = field())
        return f->label();
    return m_fieldName;
}

void GridColumn::setTitle(const QString& title)
{
    m_title = title;
    changed();
}

void GridColumn::setWidth(int width)
{
    // A negative width is stored as 0.
    m_width = qMax(0, width);
    changed();
}

void GridColumn::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    changed();
}

void GridColumn::setButtonStyle(ButtonStyle style)
{
    m_buttonStyle = style;
    changed();
}

QString GridColumn::editMask() const
{
    if (!m_editMask.isEmpty())
        return m_editMask;
    if (core::Field* f = field())
        return f->editMask;
    return {};
}

void GridColumn::setEditMask(const QString& mask)
{
    m_editMask = mask;
    changed();
}

Qt::Alignment GridColumn::alignment() const
{
    // An alignment without flags converts to false and means none is set, so setAlignment({})
    // brings back the default by field type.
    if (m_alignment)
        return m_alignment;
    if (core::Field* f = field()) {
        if (f->dataType() == core::FieldType::Integer || f->dataType() == core::FieldType::Float)
            return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

void GridColumn::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    changed();
}

core::Field* GridColumn::field() const
{
    core::ClientDataSet* ds = m_grid.dataSet();
    // Unlike FieldDataLink::field(), this does not ask for an open set.
    if (!ds || m_fieldName.isEmpty())
        return nullptr;
    if (core::Field* f = ds->findField(m_fieldName))
        return f;
    // Reached only when the set's own lookup finds nothing; the first field whose name differs in
    // case alone is taken, so "Total" finds "TOTAL".
    for (int i = 0; i < ds->fieldCount(); ++i) {
        if (ds->field(i).fieldName().compare(m_fieldName, Qt::CaseInsensitive) == 0)
            return &ds->field(i);
    }
    return nullptr;
}

int GridColumn::index() const
{
    for (int i = 0; i < m_grid.columnCount(); ++i) {
        // Compared by address, so two columns on the same field stay distinct; a column the grid
        // does not hold gives -1.
        if (&m_grid.column(i) == this)
            return i;
    }
    return -1;
}

void GridColumn::changed()
{
    m_grid.columnChanged(*this);
}

} // namespace qrv::fw
