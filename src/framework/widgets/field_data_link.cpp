/*
 * Registers itself with a data source and passes that source's notifications on to a control as
 * callbacks. Moves, reloads and matching record changes end in dataChange(), after which the
 * control can read the value through fieldText() or fieldDisplayText(). Neither the set nor the
 * field is cached: each query goes from the source to its set to the named field again, so a set
 * exchanged in the source is picked up by the next call.
 */
#include "framework/widgets/field_data_link.h"

#include "core/client_data_set.h"
#include "core/field.h"

namespace qrv::fw {

FieldDataLink::~FieldDataLink()
{
    // m_source is a QPointer and turns null when the source dies first, so removeLink is not
    // called on a destroyed source.
    if (m_source)
        m_source->removeLink(this);
}

void FieldDataLink::setDataSource(core::DataSource* source)
{
    if (m_source == source)
        return;
    if (m_source)
        m_source->removeLink(this);
    m_source = source;
    if (m_source)
        m_source->addLink(this);
    // Runs for a null source too, so that the control can clear the value it showed.
    dataChange();
    if (onStateChange)
        onStateChange();
}

core::ClientDataSet* FieldDataLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void FieldDataLink::setFieldName(const QString& name)
{
    m_fieldName = name;
    dataChange();
}

bool FieldDataLink::active() const
{
    core::ClientDataSet* ds = dataSet();
    return ds && ds->active();
}

bool FieldDataLink::editing() const
{
    core::ClientDataSet* ds = dataSet();
    return ds && ds->isEditing();
}

core::Field* FieldDataLink::field() const
{
    core::ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || m_fieldName.isEmpty())
        return nullptr;
    return ds->findField(m_fieldName);
}

QString FieldDataLink::fieldText() const
{
    return readField(&core::Field::text);
}

QString FieldDataLink::fieldDisplayText() const
{
    return readField(&core::Field::displayText);
}

QString FieldDataLink::readField(QString (core::Field::*read)() const) const
{
    try {
        if (core::Field* f = field())
            return (f->*read)();
    } catch (...) {
    }
    return {};
}

bool FieldDataLink::canModify() const
{
    core::Field* f = field();
    return f && !f->readOnly;
}

bool FieldDataLink::edit()
{
    core::ClientDataSet* ds = dataSet();
    if (!ds || !ds->active())
        return false;
    if (!ds->isEditing()) {
        // An empty set has no record to change: editing it begins a new one.
        if (ds->isEmpty())
            ds->append();
        else
            ds->edit();
    }
    // The answer is the set's state after the call, not an assumption that append() or edit() took
    // effect.
    return ds->isEditing();
}

void FieldDataLink::stateChanged()
{
    if (onStateChange)
        onStateChange();
}

void FieldDataLink::dataSetChanged()
{
    dataChange();
    // A set that opens or closes also changes what canModify() answers, so the state is announced
    // along with the value.
    if (onStateChange)
        onStateChange();
}

void FieldDataLink::recordMoved()
{
    dataChange();
}

void FieldDataLink::recordChanged(core::Field* f)
{
    // A null field stands for the whole record.
    if (!f || f->fieldName() == m_fieldName)
        dataChange();
}

void FieldDataLink::updateData()
{
    if (onUpdateData)
        onUpdateData();
}

void FieldDataLink::dataChange()
{
    if (onDataChange)
        onDataChange();
}

} // namespace qrv::fw
