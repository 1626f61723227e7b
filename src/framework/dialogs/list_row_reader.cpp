/*
 * Turns data set records into the cells of an exported row, by two routes. The constructor chooses
 * a way of reading for each column once; utf8() then follows that choice row after row, taking the
 * stored value where it may and otherwise making the record active and asking the field for its
 * text. texts() goes through the fields for every column. A row from utf8() is a set of views over
 * bytes held elsewhere, so it must be used up before the next row is asked for.
 */
#include "framework/dialogs/list_row_reader.h"

#include "core/client_data_set.h"
#include "core/dates.h"
#include "core/field.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace qrv::fw {

namespace {

// dd/mm/yyyy, as the field shows a date (dates::formatShortDate): nothing outside years 1-9999.
quint8 formatShortDate(double ole, char (&text)[10])
{
    const QDate d = core::dates::fromOle(ole).date();
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (!d.isValid() || year < 1 || year > 9999)
        return 0;
    // Each -1 marks a slash: 5 March 2024 gives 0 5 -1 0 3 -1 2 0 2 4, written as "05/03/2024".
    const int digits[] = {day / 10,        day % 10,       -1,       month / 10, month % 10, -1, year / 1000,
                          year / 100 % 10, year / 10 % 10, year % 10};
    for (size_t i = 0; i < std::size(text); ++i)
        text[i] = digits[i] < 0 ? '/' : char('0' + digits[i]);
    return quint8(std::size(text));
}

} // namespace

ListRowReader::ListRowReader(core::ClientDataSet& ds, std::vector<const core::Field*> fields,
                             QStringList leading, CellText onCellText)
    : m_ds(ds), m_fields(std::move(fields)), m_leading(std::move(leading)),
      m_onCellText(std::move(onCellText))
{
    for (const QString& value : m_leading)
        m_leadingUtf8.push_back(value.toUtf8());
    for (const core::Field* f : m_fields) {
        Read read = Read::Shown;
        // Either handler can show something other than the stored value, so with one set, or with
        // no field at all, the column stays on Shown.
        if (f && !f->OnGetText && !m_onCellText) {
            switch (f->dataType()) {
            case core::FieldType::String:
                read = Read::Text;
                break;
            case core::FieldType::DateTime:
                read = Read::Date;
                break;
            case core::FieldType::Integer:
                read = Read::Integer;
                break;
            case core::FieldType::Float: // Qt's shortest form of a double: through the field
                break;
            }
        }
        m_reads.push_back(read);
    }
    // One buffer per column lets a text made for one column survive while the later columns of the
    // same row are made.
    m_scratch.resize(m_fields.size());
    m_row.resize(m_leadingUtf8.size() + m_fields.size());
}

std::string_view ListRowReader::shownDate(double ole)
{
    if (m_dates.empty())
        m_dates.resize(kShownDates);
    quint64 bits = 0;
    std::memcpy(&bits, &ole, sizeof bits);
    // The shift leaves the top 12 bits of the product, 0 to 4095, which is one slot number of the
    // table.
    ShownDate& slot = m_dates[size_t((bits * 0x9E3779B97F4A7C15ull) >> 52) % kShownDates];
    if (slot.ole != ole) { // NaN never matches: an empty slot is filled
        slot.ole = ole;
        slot.size = formatShortDate(ole, slot.text);
    }
    return {slot.text, slot.size};
}

QString ListRowReader::shownText(int column) const
{
    const core::Field* f = m_fields[size_t(column)];
    QString text = f ? f->displayText() : QString();
    if (m_onCellText)
        m_onCellText(column, text);
    return text;
}

QStringList ListRowReader::texts(int recNo) const
{
    QStringList out = m_leading;
    core::ClientDataSet::ActiveRecordScope scope(m_ds, recNo);
    for (int c = 0; c < int(m_fields.size()); ++c)
        out << shownText(c);
    return out;
}

std::string_view ListRowReader::storedText(size_t column, int recNo)
{
    QByteArray& scratch = m_scratch[column];
    core::ClientDataSet::StoredCell cell;
    // Shown is tested first, so a null field is never asked for its index. When the data set gives
    // no stored cell, control drops to the field route below.
    if (m_reads[column] != Read::Shown && m_ds.storedCellAt(recNo, m_fields[column]->index(), cell)) {
        switch (m_reads[column]) {
        case Read::Text:
            return cell.text;
        case Read::Date:
            return cell.null ? std::string_view() : shownDate(cell.number);
        case Read::Integer: {
            if (cell.null)
                return {};
            scratch.resize(16);
            const auto end = std::to_chars(scratch.data(), scratch.data() + scratch.size(), cell.integer).ptr;
            // to_chars writes no terminating zero; the length comes from the end it returns.
            return {scratch.constData(), size_t(end - scratch.constData())};
        }
        case Read::Shown:
            break;
        }
    }
    // The field gives the text of the active record, so the scope must stay open while shownText()
    // runs.
    core::ClientDataSet::ActiveRecordScope scope(m_ds, recNo);
    scratch = shownText(int(column)).toUtf8();
    return {scratch.constData(), size_t(scratch.size())};
}

const std::vector<std::string_view>& ListRowReader::utf8(int recNo)
{
    size_t at = 0;
    for (const QByteArray& value : m_leadingUtf8)
        m_row[at++] = {value.constData(), size_t(value.size())};
    for (size_t c = 0; c < m_fields.size(); ++c)
        m_row[at++] = storedText(c, recNo);
    return m_row;
}

} // namespace qrv::fw
