#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/field_data_link.h"

#include <QLabel>

namespace qrv::fw {

// A label showing the display text of one field of the current record, as plain text (a value is
// never read as markup). Its size hints are those of one line of its font whatever the record
// shows: a long value is cut at the label's edge instead of widening the window, and moving to
// another record changes no layout.
class QRV_FW_EXPORT DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr, const QString& name = {});
    ~DBText() override;

    void setDataSource(core::DataSource* source);
    core::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& fieldName);
    const QString& dataField() const { return m_link.fieldName(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void refresh();

    FieldDataLink m_link;
};

} // namespace qrv::fw
