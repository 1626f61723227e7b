/*
 * Holds one field's values by row and converts them to and from CellValue. The column's type picks
 * the vectors in use, and the others stay empty. Loading adds rows at the end through the append
 * methods, while set overwrites a row that already exists. Row arguments are plain vector indexes
 * with no range check, so callers must keep them below size(). Null has no common flag: each type
 * marks it in its own storage, and isNull knows which mark to test.
 */
#include "column.h"

#include "dates.h"
#include "errors.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace qrv::core {

size_t Column::size() const
{
    switch (m_type) {
    case FieldType::String:
        return m_texts.size();
    case FieldType::Integer:
        return m_integers.size();
    case FieldType::DateTime:
    case FieldType::Float:
        return m_numbers.size();
    }
    return 0;
}

void Column::reserve(size_t rows)
{
    switch (m_type) {
    case FieldType::String:
        m_texts.reserve(rows);
        break;
    case FieldType::Integer:
        m_integers.reserve(rows);
        m_integerNull.reserve(rows);
        break;
    case FieldType::DateTime:
    case FieldType::Float:
        m_numbers.reserve(rows);
        break;
    }
}

void Column::reserveFor(size_t rows, size_t textBytes)
{
    reserve(rows);
    if (m_type == FieldType::String)
        m_arena.reserve(textBytes);
}

void Column::reserveLike(size_t rowsSoFar, size_t expectedRows)
{
    // With no rows loaded there is no average to take, and the division below would be by zero.
    if (rowsSoFar == 0 || expectedRows <= size())
        return;
    reserve(expectedRows);
    if (m_type == FieldType::String) {
        // The average text size so far predicts the rest: 1000 rows holding 20000 bytes give 20
        // per row, so 10000 expected rows reserve 20 * 10000 * 1.02 + 64 = 204064 bytes.
        const double perRow = static_cast<double>(m_arena.size()) / static_cast<double>(rowsSoFar);
        m_arena.reserve(static_cast<size_t>(perRow * static_cast<double>(expectedRows) * 1.02) + 64);
    }
}

namespace {

// Slack up to a sixteenth of the size plus 64 elements is kept: a vector of 16000 may hold 1064
// spare places before it is shrunk.
template <typename V> void shrinkIfLoose(V& v)
{
    // A load sized by estimate ends a little short of its capacity; copying it all again for
    // that is not worth it.
    if (v.capacity() - v.size() > v.size() / 16 + 64)
        v.shrink_to_fit();
}

} // namespace

void Column::shrinkToFit()
{
    shrinkIfLoose(m_texts);
    shrinkIfLoose(m_arena);
    shrinkIfLoose(m_numbers);
    shrinkIfLoose(m_integers);
    shrinkIfLoose(m_integerNull);
}

// Counts capacity rather than size, so reserved room is included; the null flags are taken as
// packed bits, eight to a byte.
size_t Column::memoryBytes() const
{
    return m_texts.capacity() * sizeof(TextRef) + m_arena.capacity() + m_numbers.capacity() * sizeof(double) +
           m_integers.capacity() * sizeof(qint32) + m_integerNull.capacity() / 8;
}

Column::TextRef Column::storeText(const char* utf8, size_t bytes)
{
    // Offsets and lengths are 32-bit, and a length equal to kNullText would read back as null. The
    // check comes before any change, so a refused text leaves the arena as it was.
    if (bytes >= kNullText || m_arena.size() + bytes > std::numeric_limits<quint32>::max())
        throw DataSetError(
            QStringLiteral("Textos demais para um conjunto de dados (limite de 4 GiB por campo)."));
    // Taken before the insert, while the arena's size is still the offset where the new bytes will
    // start.
    const TextRef ref{static_cast<quint32>(m_arena.size()), static_cast<quint32>(bytes)};
    m_arena.insert(m_arena.end(), utf8, utf8 + bytes);
    return ref;
}

void Column::appendNull()
{
    switch (m_type) {
    case FieldType::String:
        m_texts.push_back({0, kNullText});
        break;
    case FieldType::Integer:
        // The placeholder 0 keeps m_integers and m_integerNull the same length, so one row number
        // fits both.
        m_integers.push_back(0);
        m_integerNull.push_back(true);
        break;
    case FieldType::DateTime:
    case FieldType::Float:
        m_numbers.push_back(std::numeric_limits<double>::quiet_NaN());
        break;
    }
}

void Column::appendText(const char* utf8, size_t bytes)
{
    // storeText runs first, so if it throws no row is added.
    m_texts.push_back(storeText(utf8, bytes));
}

void Column::appendDate(double ole)
{
    m_numbers.push_back(ole);
}

void Column::appendInteger(qint32 v)
{
    m_integers.push_back(v);
    m_integerNull.push_back(false);
}

void Column::appendReal(double v)
{
    m_numbers.push_back(v);
}

void Column::append(const CellValue& v)
{
    // set writes by index, so the row has to exist first.
    appendNull();
    set(size() - 1, v);
}

void Column::appendColumn(const Column& other)
{
    if (m_arena.size() + other.m_arena.size() > std::numeric_limits<quint32>::max())
        throw DataSetError(
            QStringLiteral("Textos demais para um conjunto de dados (limite de 4 GiB por campo)."));
    // The other column's offsets count from its own arena. With 100 bytes already here, its text
    // at offset 5 moves to offset 105; null entries are copied unchanged.
    const auto base = static_cast<quint32>(m_arena.size());
    m_arena.insert(m_arena.end(), other.m_arena.begin(), other.m_arena.end());
    m_texts.reserve(m_texts.size() + other.m_texts.size());
    for (const TextRef t : other.m_texts)
        m_texts.push_back(t.length == kNullText ? t : TextRef{t.offset + base, t.length});
    m_numbers.insert(m_numbers.end(), other.m_numbers.begin(), other.m_numbers.end());
    m_integers.insert(m_integers.end(), other.m_integers.begin(), other.m_integers.end());
    m_integerNull.insert(m_integerNull.end(), other.m_integerNull.begin(), other.m_integerNull.end());
}

bool Column::isNull(size_t row) const
{
    switch (m_type) {
    case FieldType::String:
        return m_texts[row].length == kNullText;
    case FieldType::Integer:
        return m_integerNull[row];
    case FieldType::DateTime:
    case FieldType::Float:
        return std::isnan(m_numbers[row]);
    }
    return true;
}

// The view points into the arena, so it is valid only until an append or set makes the arena grow.
// Null and empty look alike here; isNull tells them apart.
std::string_view Column::textBytes(size_t row) const
{
    const TextRef t = m_texts[row];
    if (t.length == kNullText || t.length == 0)
        return {};
    return {m_arena.data() + t.offset, t.length};
}

double Column::numberAt(size_t row) const
{
    return m_numbers[row];
}

CellValue Column::value(size_t row) const
{
    if (isNull(row))
        return {};
    switch (m_type) {
    case FieldType::String: {
        const TextRef t = m_texts[row];
        if (t.length == 0)
            return QString(QLatin1String("")); // empty, not null
        return QString::fromUtf8(m_arena.data() + t.offset, static_cast<qsizetype>(t.length));
    }
    case FieldType::Integer:
        return m_integers[row];
    case FieldType::DateTime:
        return dates::fromOle(m_numbers[row]);
    case FieldType::Float:
        return m_numbers[row];
    }
    return {};
}

void Column::set(size_t row, const CellValue& v)
{
    const bool null = !v.isValid() || v.isNull();
    switch (m_type) {
    case FieldType::String:
        if (null) {
            m_texts[row] = {0, kNullText};
        } else {
            const QByteArray utf8 = v.toString().toUtf8();
            // The row is assigned only after storeText returns, so a text over the limit leaves
            // the old value in place.
            m_texts[row] = storeText(utf8.constData(), static_cast<size_t>(utf8.size()));
        }
        break;
    case FieldType::Integer:
        m_integers[row] = null ? 0 : v.toInt();
        m_integerNull[row] = null;
        break;
    case FieldType::DateTime:
        m_numbers[row] = null ? std::numeric_limits<double>::quiet_NaN() : dates::toOle(v.toDateTime());
        break;
    case FieldType::Float:
        m_numbers[row] = null ? std::numeric_limits<double>::quiet_NaN() : v.toDouble();
        break;
    }
}

} // namespace qrv::core
