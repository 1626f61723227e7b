#pragma once
#include "framework/fw_export.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <map>
#include <set>
#include <vector>

namespace qrv::core {
class ClientDataSet;
}

namespace qrv::fw {

// A read-only table model over the visible fields of a client data set, reading rows with valueAt
// (the set's current record never moves). Optionally a leading mark column (check boxes) and a
// row filter (a list of the set's rows shown). Used by the lookup dialogs; cheap for 100k rows.
class QRV_FW_EXPORT DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(core::ClientDataSet* dataSet, bool markColumn, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    core::ClientDataSet* dataSet() const;
    bool hasMarkColumn() const { return m_markColumn; }
    int fieldIndexOfColumn(int column) const; // -1 for the mark column
    int columnOfField(int fieldIndex) const;  // -1 when not shown

    // Row (0-based in the model) <-> record number (1-based in the set).
    int recNoOfRow(int row) const;
    int rowOfRecNo(int recNo) const; // -1 when filtered out

    // Shows only the rows whose column text contains the text (letter case ignored); empty: all.
    void setFilter(int column, const QString& text);
    // The first row at or after `from` whose column text starts with the text (then contains it).
    int findRow(int column, const QString& text, int from = 0) const;
    QString cellText(int recNo, int fieldIndex) const;

    bool isMarked(int recNo) const { return m_marked.count(recNo) != 0; }
    void setMarked(int recNo, bool on);
    void toggleMarked(int recNo);
    void setAllMarked(bool on);
    std::vector<int> markedRecNos() const; // ascending

private:
    QPointer<core::ClientDataSet> m_dataSet;
    bool m_markColumn;
    std::vector<int> m_fields; // field index per data column
    bool m_filtered = false;
    std::vector<int> m_rows; // record numbers shown, when filtered
    std::set<int> m_marked;
    // Searchable text (case and accents folded) per field, built on the first search; the
    // dialogs are modal, so the rows do not change underneath.
    mutable std::map<int, std::vector<QString>> m_folded;
    const QString& foldedText(int recNo, int fieldIndex) const;
};

} // namespace qrv::fw
