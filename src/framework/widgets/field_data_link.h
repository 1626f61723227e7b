#pragma once
#include "framework/fw_export.h"

#include "core/data_source.h"

#include <QPointer>
#include <QString>
#include <functional>

namespace qrv::core {
class ClientDataSet;
class Field;
} // namespace qrv::core

namespace qrv::fw {

// The tie between one data-aware control and one field of a data source. The control learns what
// changed through the callbacks; the link follows the source being switched or destroyed.
class QRV_FW_EXPORT FieldDataLink : public core::DataLink {
public:
    FieldDataLink() = default;
    ~FieldDataLink() override;
    FieldDataLink(const FieldDataLink&) = delete;
    FieldDataLink& operator=(const FieldDataLink&) = delete;

    void setDataSource(core::DataSource* source);
    core::DataSource* dataSource() const { return m_source; }
    core::ClientDataSet* dataSet() const; // null without a source or set
    void setFieldName(const QString& name);
    const QString& fieldName() const { return m_fieldName; }

    bool active() const;        // the set is open
    bool editing() const;       // the set is in edit or insert
    core::Field* field() const; // null while inactive or without such a field
    // The field's text for editing, or its display text, as a control shows it: empty without a
    // field, and when the field's OnGetText fails (a notification shows nothing rather than letting
    // that error escape).
    QString fieldText() const;
    QString fieldDisplayText() const;
    // The field can be written from a control: open set, field present and not read-only.
    bool canModify() const;
    // Puts a browsing set into edit (an empty one into insert); true when it is editing afterwards.
    // Throws what the set's handlers throw.
    bool edit();

    // Callbacks. onDataChange: the value shown may have changed (moved, reloaded, this field or the
    // whole record changed). onUpdateData: write the pending text into the field (may throw).
    std::function<void()> onDataChange;
    std::function<void()> onStateChange;
    std::function<void()> onUpdateData;

    void stateChanged() override;
    void dataSetChanged() override;
    void recordMoved() override;
    void recordChanged(core::Field* field) override;
    void updateData() override;

private:
    void dataChange();
    QString readField(QString (core::Field::*read)() const) const;

    QPointer<core::DataSource> m_source;
    QString m_fieldName;
};

} // namespace qrv::fw
