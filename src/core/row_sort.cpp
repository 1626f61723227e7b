#include "row_sort.h"

#include "text_fold.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>

namespace qrv::core {

namespace {

// A folded text as a sort key: its first eight bytes as a big-endian number settle most
// comparisons without touching the text itself.
struct TextKey {
    quint64 prefix;
    quint32 offset;
    quint32 length;
    bool null;
};

quint64 prefixOf(std::string_view s)
{
    quint64 v = 0;
    for (size_t i = 0; i < 8; ++i)
        v = (v << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return v;
}

template <typename Less>
std::vector<quint32> stableOrder(size_t n, Less less, bool descending)
{
    std::vector<quint32> idx(n);
    std::iota(idx.begin(), idx.end(), 0u);
    if (descending)
        std::stable_sort(idx.begin(), idx.end(), [&](quint32 a, quint32 b) { return less(b, a); });
    else
        std::stable_sort(idx.begin(), idx.end(), less);
    return idx;
}

std::vector<quint32> textOrder(const Column& col, const std::vector<quint32>& rows, bool descending)
{
    std::string arena;
    arena.reserve(rows.size() * 16);
    std::vector<TextKey> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t start = arena.size();
        const bool null = col.isNull(rows[i]);
        if (!null)
            appendFoldedUtf8(col.textBytes(rows[i]), arena);
        const std::string_view k(arena.data() + start, arena.size() - start);
        keys[i] = {prefixOf(k), static_cast<quint32>(start), static_cast<quint32>(k.size()), null};
    }
    const char* base = arena.data();
    auto less = [&](quint32 a, quint32 b) {
        const TextKey& x = keys[a];
        const TextKey& y = keys[b];
        if (x.null != y.null)
            return x.null;
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix;
        if (x.length <= 8 || y.length <= 8)
            return x.length < y.length;
        return std::string_view(base + x.offset, x.length) < std::string_view(base + y.offset, y.length);
    };
    return stableOrder(rows.size(), less, descending);
}

template <typename Read>
std::vector<quint32> numberOrder(const std::vector<quint32>& rows, Read read, bool descending)
{
    std::vector<double> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const double v = read(rows[i]);
        keys[i] = std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
    }
    return stableOrder(rows.size(), [&](quint32 a, quint32 b) { return keys[a] < keys[b]; }, descending);
}

} // namespace

std::vector<quint32> sortedRows(const RowTable& table, const std::vector<quint32>& rows, int column, bool descending)
{
    const Column& col = table.column(column);
    std::vector<quint32> idx;
    switch (col.type()) {
    case FieldType::String:
        idx = textOrder(col, rows, descending);
        break;
    case FieldType::Integer:
        idx = numberOrder(
            rows,
            [&](quint32 r) {
                return col.isNull(r) ? std::numeric_limits<double>::quiet_NaN() : double(col.integerAt(r));
            },
            descending);
        break;
    case FieldType::DateTime:
    case FieldType::Float:
        idx = numberOrder(rows, [&](quint32 r) { return col.numberAt(r); }, descending);
        break;
    }
    std::vector<quint32> out(rows.size());
    for (size_t i = 0; i < idx.size(); ++i)
        out[i] = rows[idx[i]];
    return out;
}

void RowSort::apply(RowTable& table, int byColumn, bool desc)
{
    if (!active())
        loaded = table.order();
    column = byColumn;
    descending = desc;
    table.setOrder(sortedRows(table, loaded, column, descending));
}

void RowSort::applyAfterLoad(RowTable& table)
{
    if (!active())
        return;
    loaded = table.order();
    table.setOrder(sortedRows(table, loaded, column, descending));
}

void RowSort::clear(RowTable& table)
{
    if (!active())
        return;
    table.setOrder(std::move(loaded));
    loaded.clear();
    column = -1;
    descending = false;
}

void RowSort::rowInserted(const RowTable& table, qsizetype pos, quint32 row)
{
    if (!active())
        return;
    // In the loaded order the new row goes before the row it was inserted before.
    auto at = loaded.end();
    if (pos + 1 < table.count())
        at = std::find(loaded.begin(), loaded.end(), table.rowAt(pos + 1));
    loaded.insert(at, row);
}

void RowSort::rowReplaced(quint32 oldRow, quint32 newRow)
{
    if (!active())
        return;
    std::replace(loaded.begin(), loaded.end(), oldRow, newRow);
}

void RowSort::rowRemoved(quint32 row)
{
    if (!active())
        return;
    loaded.erase(std::remove(loaded.begin(), loaded.end(), row), loaded.end());
}

} // namespace qrv::core
