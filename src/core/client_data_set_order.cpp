// ClientDataSet: the order of its rows (sorting by a field and back to the loaded order).
#include "client_data_set.h"
#include "client_data_set_impl.h"

#include <algorithm>

namespace qrv::core {

namespace {

// Re-orders the rows and keeps the record that was current.
template <typename Reorder> void keepingCurrent(ClientDataSet::Impl& d, Reorder reorder)
{
    const qint64 current = d.pos >= 0 ? qint64(d.table.rowAt(d.pos)) : -1;
    reorder();
    if (current >= 0) {
        const auto& order = d.table.order();
        d.pos = std::find(order.begin(), order.end(), quint32(current)) - order.begin();
        d.bof = d.eof = false;
    }
    d.notifyDataSetChanged();
}

} // namespace

void ClientDataSet::sortBy(int fieldIndex, bool descending)
{
    d->requireActive();
    if (fieldIndex < 0 || fieldIndex >= fieldCount())
        d->raise(QStringLiteral("Campo de ordenação inválido"));
    d->checkBrowseMode();
    keepingCurrent(*d, [&] { d->sort.apply(d->table, fieldIndex, descending); });
}

void ClientDataSet::clearSort()
{
    if (!d->sort.active())
        return;
    if (d->state == DataSetState::Inactive) {
        d->sort = RowSort();
        return;
    }
    d->checkBrowseMode();
    keepingCurrent(*d, [&] { d->sort.clear(d->table); });
}

int ClientDataSet::sortField() const
{
    return d->sort.column;
}

bool ClientDataSet::sortDescending() const
{
    return d->sort.descending;
}

} // namespace qrv::core
