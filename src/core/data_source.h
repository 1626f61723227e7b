#pragma once
#include "core_export.h"

#include <QObject>
#include <functional>
#include <vector>

namespace qrv::core {

class ClientDataSet;
class Field;

// What a data-aware control learns from its data source. Calls come synchronously from the data set.
class QRV_CORE_EXPORT DataLink {
public:
    virtual ~DataLink() = default;
    virtual void stateChanged() {}
    // The rows changed as a whole: opened, closed, reloaded, a row inserted or removed.
    virtual void dataSetChanged() {}
    // The current record moved to another row.
    virtual void recordMoved() {}
    // A value of the active record changed; field null: the whole record.
    virtual void recordChanged(Field* /*field*/) {}
    // Before a post: controls write the text they are editing into their field (may throw, which
    // cancels the post).
    virtual void updateData() {}
};

// A data source between one client data set and its controls and handlers.
class QRV_CORE_EXPORT DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr, const QString& name = {});
    ~DataSource() override;

    void setDataSet(ClientDataSet* ds); // may be switched at run time; links are told dataSetChanged()
    ClientDataSet* dataSet() const { return m_dataSet; }

    // The screen's handlers: OnStateChange after every state change of the data set (including
    // open and close), OnDataChange after every data change (record moved, value changed, reload).
    std::function<void(DataSource& sender)> OnStateChange;
    std::function<void(DataSource& sender, Field* field)> OnDataChange;

    void addLink(DataLink* link);
    void removeLink(DataLink* link);

    // Called by the data set.
    void notifyStateChanged();
    void notifyDataSetChanged();
    void notifyRecordMoved();
    void notifyRecordChanged(Field* field);
    void notifyUpdateData();

private:
    friend class ClientDataSet; // clears m_dataSet when the data set goes away
    ClientDataSet* m_dataSet = nullptr;
    std::vector<DataLink*> m_links;
};

} // namespace qrv::core
