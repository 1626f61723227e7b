#pragma once
#include "core_export.h"
#include "packet.h"

#include <vector>

namespace qrv::core {

// The pending changes of a client data set, in the order they were made, with old and new values.
struct QRV_CORE_EXPORT Change {
    enum class Op { Insert, Modify, Delete };
    Op op = Op::Insert;
    std::vector<CellValue> oldValues; // Modify, Delete: the stored values (all fields)
    std::vector<CellValue> newValues; // Insert, Modify: the values to store (all fields)
};

struct QRV_CORE_EXPORT ChangeSet {
    std::vector<FieldDef> fields;
    std::vector<Change> changes;
    int fieldIndex(const QString& name) const;
};

} // namespace qrv::core
