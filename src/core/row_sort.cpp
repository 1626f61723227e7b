/*
 * Sorts a table's rows by one column and remembers the order they had before, so that the sort can
 * be undone. sortedRows() hands text columns to textOrder() and the others to numberOrder(); both
 * return positions in the given list, which it turns back into row numbers. RowSort keeps the
 * unsorted order in loaded and sorts from that copy each time. While a sort is active,
 * rowInserted(), rowReplaced() and rowRemoved() must mirror each change of the table in loaded, or
 * clear() would restore a stale order.
 */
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

// A row's folded text as a sort key, kept with the row so that sorting moves the keys themselves
// (no lookup per comparison): its first 24 bytes as big-endian numbers settle nearly every
// comparison; only longer keys equal that far look at the rest of the text.
struct TextKey {
    quint64 word[3];
    quint32 offset;
    quint32 length;
    quint32 index; // position in the rows given: ties keep this order
    bool null;
};
constexpr size_t kKeyBytes = sizeof(TextKey::word);

// The first byte lands in the highest bits, so comparing two numbers equals comparing their bytes
// in order. "ab" gives 0x6162000000000000: positions past the end count as zero. The unsigned cast
// keeps bytes from 0x80 up from sign-extending over the others.
quint64 bigEndianAt(std::string_view s, size_t from)
{
    quint64 v = 0;
    for (size_t i = from; i < from + 8; ++i)
        v = (v << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return v;
}

std::vector<quint32> textOrder(const Column& col, const std::vector<quint32>& rows, bool descending)
{
    // All folded texts share one buffer. Keys hold offsets and not pointers, because the buffer
    // may move while it grows; the base pointer is taken only after the last append.
    std::string arena;
    arena.reserve(rows.size() * 24);
    std::vector<TextKey> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t start = arena.size();
        const bool null = col.isNull(rows[i]);
        if (!null)
            appendFoldedUtf8(col.textBytes(rows[i]), arena);
        const std::string_view k(arena.data() + start, arena.size() - start);
        keys[i] = {{bigEndianAt(k, 0), bigEndianAt(k, 8), bigEndianAt(k, 16)},
                   static_cast<quint32>(start),
                   static_cast<quint32>(k.size()),
                   static_cast<quint32>(i),
                   null};
    }
    const char* base = arena.data();
    auto compare = [base](const TextKey& x, const TextKey& y) -> int {
        // A null sorts before every text, the empty one included, whose words and length are the
        // same as a null's. Descending order reverses this and puts nulls last.
        if (x.null != y.null)
            return x.null ? -1 : 1;
        for (size_t w = 0; w < 3; ++w)
            if (x.word[w] != y.word[w])
                return x.word[w] < y.word[w] ? -1 : 1;
        // With equal words and one key of at most 24 bytes, the shorter key is a prefix of the
        // longer, so length decides. This also separates "a" from "a" followed by a NUL byte,
        // which the zero padding makes alike.
        if (x.length <= kKeyBytes || y.length <= kKeyBytes)
            return x.length == y.length ? 0 : (x.length < y.length ? -1 : 1);
        return std::string_view(base + x.offset + kKeyBytes, x.length - kKeyBytes)
            .compare(std::string_view(base + y.offset + kKeyBytes, y.length - kKeyBytes));
    };
    // Equal keys in their given order make the order total, so the faster unstable sort gives
    // the stable result.
    const int sign = descending ? -1 : 1;
    std::sort(keys.begin(), keys.end(), [&](const TextKey& a, const TextKey& b) {
        // The sign reverses only the key comparison, not the index tie-break, so equal texts keep
        // their given order when descending too.
        const int c = compare(a, b) * sign;
        return c < 0 || (c == 0 && a.index < b.index);
    });
    std::vector<quint32> idx(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        idx[i] = keys[i].index;
    return idx;
}

template <typename Read>
std::vector<quint32> numberOrder(const std::vector<quint32>& rows, Read read, bool descending)
{
    struct NumberKey {
        double value;
        quint32 index;
    };
    std::vector<NumberKey> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const double v = read(rows[i]);
        // NaN compares false with everything and would break the strict ordering std::sort
        // requires. As minus infinity it sorts first ascending and last descending, tied with a
        // real minus infinity.
        keys[i] = {std::isnan(v) ? -std::numeric_limits<double>::infinity() : v, static_cast<quint32>(i)};
    }
    std::sort(keys.begin(), keys.end(), [descending](const NumberKey& a, const NumberKey& b) {
        if (a.value != b.value)
            return descending ? a.value > b.value : a.value < b.value;
        return a.index < b.index;
    });
    std::vector<quint32> idx(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        idx[i] = keys[i].index;
    return idx;
}

} // namespace

std::vector<quint32> sortedRows(const RowTable& table, const std::vector<quint32>& rows, int column,
                                bool descending)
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
                // NaN marks a null here, so numberOrder() places it below every integer.
                return col.isNull(r) ? std::numeric_limits<double>::quiet_NaN() : double(col.integerAt(r));
            },
            descending);
        break;
    case FieldType::DateTime:
    case FieldType::Float:
        // There is no null check here: a null sorts by whatever numberAt() returns for it.
        idx = numberOrder(
            rows, [&](quint32 r) { return col.numberAt(r); }, descending);
        break;
    }
    std::vector<quint32> out(rows.size());
    // idx holds positions, not row numbers: rows {7, 3, 9} with idx {2, 0, 1} give {9, 7, 3}.
    for (size_t i = 0; i < idx.size(); ++i)
        out[i] = rows[idx[i]];
    return out;
}

void RowSort::apply(RowTable& table, int byColumn, bool desc)
{
    // The order is saved only when no sort is active; otherwise the table's current order is
    // already a sorted one. Sorting again by another column starts from loaded, so ties follow the
    // loaded order and not the previous sort.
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
    if (column >= table.columnCount()) { // a packet that brought its own, fewer fields
        *this = RowSort();
        return;
    }
    // The load gave the table a new order, so the saved one is replaced before the same sort is
    // applied again.
    loaded = table.order();
    table.setOrder(sortedRows(table, loaded, column, descending));
}

void RowSort::clear(RowTable& table)
{
    if (!active())
        return;
    table.setOrder(std::move(loaded));
    // A moved-from vector has an unspecified content, so it is emptied explicitly.
    loaded.clear();
    column = -1;
    descending = false;
}

// Must run after the table has taken the row at pos, since the row it displaced is looked up at
// pos + 1. With loaded {5, 2, 8} shown as {2, 5, 8}, inserting row 9 at position 1 finds 5 after
// it, and loaded becomes {9, 5, 2, 8}. A row inserted last is appended.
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
    // The new row takes over the old one's place, so undoing the sort shows it where the old one
    // was loaded.
    std::replace(loaded.begin(), loaded.end(), oldRow, newRow);
}

void RowSort::rowRemoved(quint32 row)
{
    if (!active())
        return;
    loaded.erase(std::remove(loaded.begin(), loaded.end(), row), loaded.end());
}

} // namespace qrv::core
