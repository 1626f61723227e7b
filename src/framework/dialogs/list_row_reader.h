#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace qrv::core {
class ClientDataSet;
class Field;
} // namespace qrv::core

namespace qrv::fw {

// The rows of an exported list as the grid shows them: the leading values, then each column's
// display text (the field's, then what OnCellText makes of it). texts() gives them as texts, one
// cell at a time through the fields. utf8() gives the same cells as UTF-8 bytes and reads the
// columns whose shown text is the stored value - a text field, a date shown dd/mm/yyyy, an integer,
// with no OnGetText and no OnCellText - straight from the data set's storage, with no text made
// per cell: a million rows are written at the disk's pace. The record being edited is read
// through its fields in both.
class ListRowReader {
public:
    using CellText = std::function<void(int column, QString& text)>;

    ListRowReader(core::ClientDataSet& ds, std::vector<const core::Field*> fields, QStringList leading,
                  CellText onCellText);

    QStringList texts(int recNo) const;
    // Valid until the next call.
    const std::vector<std::string_view>& utf8(int recNo);

private:
    enum class Read { Shown, Text, Date, Integer };

    // A date's shown text, made once for each of the few thousand days a list holds.
    struct ShownDate {
        double ole = std::numeric_limits<double>::quiet_NaN(); // NaN: an empty slot
        char text[10];
        quint8 size = 0;
    };
    static constexpr size_t kShownDates = 4096;

    QString shownText(int column) const; // of the active record
    std::string_view storedText(size_t column, int recNo);
    std::string_view shownDate(double ole);

    core::ClientDataSet& m_ds;
    std::vector<const core::Field*> m_fields;
    QStringList m_leading;
    CellText m_onCellText;
    std::vector<QByteArray> m_leadingUtf8;
    std::vector<Read> m_reads;
    std::vector<QByteArray> m_scratch; // per column: the bytes of a cell made here
    std::vector<std::string_view> m_row;
    std::vector<ShownDate> m_dates;
};

} // namespace qrv::fw
