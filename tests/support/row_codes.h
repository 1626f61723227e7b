#pragma once
// The order a list's rows are in, for comparing with the order a case expects.
#include "core/client_data_set.h"

#include <QString>
#include <QStringList>

namespace qrv::test {

// The first column of every row in the data set's current order, joined by spaces ("05 03 02").
inline QString rowCodes(const core::ClientDataSet& ds)
{
    QStringList out;
    for (int r = 1; r <= ds.recordCount(); ++r)
        out << ds.valueAt(r, 0).toString();
    return out.join(u' ');
}

} // namespace qrv::test
