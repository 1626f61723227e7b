/*
 * Finds a field's index by exact, case-sensitive name, or gives -1.
 */
#include "change_set.h"

namespace qrv::core {

int ChangeSet::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace qrv::core
