#pragma once
#include "field_data_link.h"
#include "fw_export.h"

#include <QLabel>

namespace qrv::fw {

// A label showing the display text of one field of the current record.
class QRV_FW_EXPORT DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr, const QString& name = {});
    ~DBText() override;

    void setDataSource(core::DataSource* source);
    core::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& fieldName);
    const QString& dataField() const { return m_link.fieldName(); }

private:
    void refresh();

    FieldDataLink m_link;
};

} // namespace qrv::fw
