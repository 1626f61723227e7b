/*
 * Judges by the data set's state whether a row must still enter editing and whether a field counts
 * as changed.
 */
#include "row_editing.h"

#include "core/client_data_set.h"
#include "core/field.h"

namespace qrv::module::editing {

using core::DataSetState;

void startEditing(core::ClientDataSet& dataSet)
{
    if (dataSet.isEditing())
        return;
    if (dataSet.isEmpty())
        dataSet.append();
    else
        dataSet.edit();
}

bool changedInEdit(const core::ClientDataSet& dataSet, const core::Field& field)
{
    // Old and current values are compared only in Edit; an inserted row counts as changed whatever
    // it holds.
    return dataSet.state() == DataSetState::Insert ||
           (dataSet.state() == DataSetState::Edit && field.value() != field.oldValue());
}

} // namespace qrv::module::editing
