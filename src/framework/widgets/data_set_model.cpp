/*
 * Presents a data set as a table model with an optional column of check marks, a text filter and a
 * text search. Rows count from 0 and record numbers from 1; recNoOfRow and rowOfRecNo convert
 * between them, and a filter makes m_rows the list of records on show. Marks are kept by record
 * number, so they outlast a change of filter. Filter and search both compare folded text, which
 * foldedText prepares a whole field at a time and keeps.
 */
#include "framework/widgets/data_set_model.h"

#include "framework/widgets/cell_text.h"

#include "core/client_data_set.h"
#include "core/field.h"

namespace qrv::fw {

DataSetModel::DataSetModel(core::ClientDataSet* dataSet, bool markColumn, QObject* parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet), m_markColumn(markColumn)
{
    if (!dataSet)
        return;
    // The column list is settled here: m_fields holds the field index behind each column, and a
    // later change of a field's visible flag does not alter it.
    for (int i = 0; i < dataSet->fieldCount(); ++i) {
        const core::Field& f = dataSet->field(i);
        // The server's one-letter mark column is replaced by the lookup's own marks.
        if (markColumn && f.fieldName().compare(QLatin1String("IDMARCADO"), Qt::CaseInsensitive) == 0)
            continue;
        if (f.visible)
            m_fields.push_back(i);
    }
}

core::ClientDataSet* DataSetModel::dataSet() const
{
    return m_dataSet.data();
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_dataSet || !m_dataSet->active())
        return 0;
    // Without a filter m_rows is empty and not consulted; rows then match the records one to one.
    return m_filtered ? int(m_rows.size()) : m_dataSet->recordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_fields.size()) + (m_markColumn ? 1 : 0);
}

int DataSetModel::fieldIndexOfColumn(int column) const
{
    // With a mark column and m_fields {0, 2, 3}, column 2 gives c = 1 and so field 2. The mark
    // column gives c = -1 and returns -1, which setFilter and findRow take as no particular field.
    const int c = column - (m_markColumn ? 1 : 0);
    if (c < 0 || c >= int(m_fields.size()))
        return -1;
    return m_fields[c];
}

int DataSetModel::columnOfField(int fieldIndex) const
{
    for (size_t c = 0; c < m_fields.size(); ++c)
        if (m_fields[c] == fieldIndex)
            return int(c) + (m_markColumn ? 1 : 0);
    return -1;
}

int DataSetModel::recNoOfRow(int row) const
{
    // Returns 0 for a row out of range, which is never a record number; callers test for it.
    if (row < 0 || row >= rowCount())
        return 0;
    return m_filtered ? m_rows[row] : row + 1;
}

int DataSetModel::rowOfRecNo(int recNo) const
{
    if (!m_filtered)
        return recNo >= 1 && recNo <= rowCount() ? recNo - 1 : -1;
    // The binary search needs m_rows in ascending order, which setFilter ensures by walking the
    // records in order. With {2, 5, 9}, record 5 is row 1, while 6 lands on 9 and yields -1
    // because the filter hides it.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), recNo);
    return it != m_rows.end() && *it == recNo ? int(it - m_rows.begin()) : -1;
}

QString DataSetModel::cellText(int recNo, int fieldIndex) const
{
    if (!m_dataSet || fieldIndex < 0)
        return {};
    return fw::cellText(m_dataSet->valueAt(recNo, fieldIndex));
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // A record number above 0 also means the data set exists and is active, since recNoOfRow goes
    // through rowCount. The alignment branch below relies on this when it uses m_dataSet.
    const int recNo = recNoOfRow(index.row());
    if (recNo <= 0)
        return {};
    if (m_markColumn && index.column() == 0) {
        if (role == Qt::CheckStateRole)
            return isMarked(recNo) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    const int fieldIndex = fieldIndexOfColumn(index.column());
    if (role == Qt::DisplayRole)
        return cellText(recNo, fieldIndex);
    if (role == Qt::TextAlignmentRole) {
        const core::FieldType t = m_dataSet->field(fieldIndex).dataType();
        if (t == core::FieldType::Integer || t == core::FieldType::Float)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (m_markColumn && section == 0)
        return QString();
    const int fieldIndex = fieldIndexOfColumn(section);
    return fieldIndex >= 0 && m_dataSet ? m_dataSet->field(fieldIndex).label() : QString();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_markColumn && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_markColumn || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // Only a full check marks the record; a partial one counts as off.
    setMarked(recNoOfRow(index.row()), value.toInt() == Qt::Checked);
    return true;
}

void DataSetModel::setMarked(int recNo, bool on)
{
    if (recNo <= 0)
        return;
    if (on == isMarked(recNo))
        return;
    if (on)
        m_marked.insert(recNo);
    else
        m_marked.erase(recNo);
    // A record hidden by the filter can be marked too, but has no row to repaint. For a shown one
    // the whole row is announced, not just its check box.
    const int row = rowOfRecNo(recNo);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DataSetModel::toggleMarked(int recNo)
{
    setMarked(recNo, !isMarked(recNo));
}

void DataSetModel::setAllMarked(bool on)
{
    if (!m_dataSet || !m_dataSet->active())
        return;
    // Marks on records the filter hides are cleared as well; when turning on, only the rows on
    // show are marked again.
    m_marked.clear();
    if (on) {
        const int n = rowCount();
        for (int r = 0; r < n; ++r)
            m_marked.insert(recNoOfRow(r));
    }
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

std::vector<int> DataSetModel::markedRecNos() const
{
    return {m_marked.begin(), m_marked.end()};
}

const QString& DataSetModel::foldedText(int recNo, int fieldIndex) const
{
    std::vector<QString>& column = m_folded[fieldIndex];
    // The first request for a field folds all its records, so later searches only compare strings.
    // A filled column is reused as it stands. Record r is kept at position r - 1.
    if (column.empty() && m_dataSet && m_dataSet->active()) {
        const int n = m_dataSet->recordCount();
        column.resize(n);
        for (int r = 1; r <= n; ++r)
            column[r - 1] = foldText(cellText(r, fieldIndex));
    }
    // A static empty string gives the returned reference something lasting to point at when the
    // record is out of range.
    static const QString none;
    return recNo >= 1 && recNo <= int(column.size()) ? column[recNo - 1] : none;
}

void DataSetModel::setFilter(int column, const QString& text)
{
    // The reset must enclose every change to m_rows and m_filtered, because views keep indexes and
    // row counts that these changes make invalid.
    beginResetModel();
    m_rows.clear();
    m_filtered = !text.isEmpty();
    if (m_filtered && m_dataSet && m_dataSet->active()) {
        const QString wanted = foldText(text);
        const int fieldIndex = fieldIndexOfColumn(column);
        const int n = m_dataSet->recordCount();
        for (int r = 1; r <= n; ++r) {
            bool match = false;
            // A column with no field behind it, such as the mark column or -1, searches every
            // listed field and stops at the first that matches.
            if (fieldIndex >= 0) {
                match = foldedText(r, fieldIndex).contains(wanted);
            } else {
                for (int f : m_fields)
                    if (foldedText(r, f).contains(wanted)) {
                        match = true;
                        break;
                    }
            }
            if (match)
                m_rows.push_back(r);
        }
    }
    endResetModel();
}

int DataSetModel::findRow(int column, const QString& text, int from) const
{
    const int n = rowCount();
    if (n == 0 || text.isEmpty())
        return -1;
    const QString wanted = foldText(text);
    std::vector<int> order;
    const int first = fieldIndexOfColumn(column);
    // The search column goes first and is skipped below, so it is not scanned twice in a pass.
    if (first >= 0)
        order.push_back(first);
    for (int f : m_fields)
        if (f != first)
            order.push_back(f);
    // A prefix in the search column wins, then a prefix elsewhere, then the text anywhere.
    for (int pass = 0; pass < 2; ++pass)
        for (int f : order)
            for (int k = 0; k < n; ++k) {
                // The search wraps: with 5 rows and from = 3 it visits 3, 4, 0, 1, 2. The starting
                // row itself is included, so a caller looking for the next match passes the row
                // after the current one.
                const int row = (from + k) % n;
                const QString& cell = foldedText(recNoOfRow(row), f);
                if (pass == 0 ? cell.startsWith(wanted) : cell.contains(wanted))
                    return row;
            }
    return -1;
}

} // namespace qrv::fw
