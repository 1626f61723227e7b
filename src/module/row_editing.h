#pragma once
#include "module_export.h"

namespace qrv::core {
class ClientDataSet;
class Field;
} // namespace qrv::core

// The current row of a detail list, as the screen's checks and lookups change it.
namespace qrv::module::editing {

// A browsing row starts an edit; an empty list starts a new row; a row in edit stays as it is.
QRV_MODULE_EXPORT void startEditing(core::ClientDataSet& dataSet);

// The field's value differs from the stored one: always in a new row, never while only browsing.
QRV_MODULE_EXPORT bool changedInEdit(const core::ClientDataSet& dataSet, const core::Field& field);

} // namespace qrv::module::editing
