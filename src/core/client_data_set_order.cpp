// ClientDataSet: the order of its rows (sorting by a field and back to the loaded order) and the
// search by the start of a text in that order.
#include "client_data_set.h"
#include "client_data_set_p.h"

#include "text_fold.h"

#include <algorithm>
#include <string>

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
    if (fieldIndex < 0 || fieldIndex >= fieldCount())
        d->raise(QStringLiteral("Campo de ordenação inválido"));
    if (d->state == DataSetState::Inactive) {
        // Kept for the first load (an order remembered from an earlier session).
        d->sort.column = fieldIndex;
        d->sort.descending = descending;
        return;
    }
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

int ClientDataSet::findStartingWith(int fieldIndex, const QString& text, int fromRecNo) const
{
    if (fieldIndex < 0 || fieldIndex >= fieldCount())
        return 0;
    const QByteArray wanted = foldText(text).toUtf8();
    const std::string_view prefix(wanted.constData(), size_t(wanted.size()));
    const Column& column = d->table.column(fieldIndex);
    const bool texts = column.type() == FieldType::String;
    std::string folded;
    const qsizetype n = d->visibleCount();
    for (qsizetype p = qMax(fromRecNo, 1) - 1; p < n; ++p) {
        folded.clear();
        const qint64 row = d->storageRowAt(p);
        if (texts && row >= 0) {
            appendFoldedUtf8(column.textBytes(quint32(row)), folded);
        } else {
            // The record being inserted, or a field that is not a text.
            folded = foldText(d->visibleValue(p, fieldIndex).toString()).toStdString();
        }
        if (std::string_view(folded).substr(0, prefix.size()) == prefix)
            return int(p + 1);
    }
    return 0;
}

} // namespace qrv::core
