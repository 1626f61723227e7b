#pragma once
#include "packet.h"

#include <QtGlobal>
#include <cstddef>
#include <string_view>
#include <vector>

namespace qrv::core {

// The values of one field for every storage row of a client data set. Texts live as UTF-8 in one
// arena per column, addressed by offset and length; dates are OLE numbers (NaN: null), floats
// doubles (NaN: null), integers 32-bit with a null bit. Rewriting a text appends to the arena;
// the old bytes stay until the next load.
class Column {
public:
    explicit Column(FieldType type) : m_type(type) {}

    FieldType type() const { return m_type; }
    size_t size() const;
    void reserve(size_t rows);
    // Room for this many rows, and for this many bytes of texts.
    void reserveFor(size_t rows, size_t textBytes);
    // Loading: rowsSoFar rows are in; make room for expectedRows like them.
    void reserveLike(size_t rowsSoFar, size_t expectedRows);
    // Releases spare capacity when it is worth a copy.
    void shrinkToFit();
    size_t memoryBytes() const;

    // Appending a storage row (loading).
    void appendNull();
    void appendText(const char* utf8, size_t bytes);
    void appendDate(double ole);
    void appendInteger(qint32 v);
    void appendReal(double v);
    // v already brought to the column's type (see cells::normalize).
    void append(const CellValue& v);
    // Appends every row of another column of the same type (a load read in parts).
    void appendColumn(const Column& other);

    bool isNull(size_t row) const;
    CellValue value(size_t row) const;
    // Raw reads for sorting: a text's UTF-8 bytes (empty when null), a date's or float's number
    // (NaN when null), an integer (0 when null).
    std::string_view textBytes(size_t row) const;
    double numberAt(size_t row) const;
    qint32 integerAt(size_t row) const { return m_integers[row]; }
    void set(size_t row, const CellValue& v);

private:
    struct TextRef {
        quint32 offset;
        quint32 length; // kNullText: null
    };
    static constexpr quint32 kNullText = 0xFFFFFFFFu;

    TextRef storeText(const char* utf8, size_t bytes);

    FieldType m_type;
    std::vector<TextRef> m_texts;
    std::vector<char> m_arena;
    std::vector<double> m_numbers;
    std::vector<qint32> m_integers;
    std::vector<bool> m_integerNull;
};

} // namespace qrv::core
