#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/text_field_link.h"

#include <QLineEdit>

namespace qrv::fw {

// A data-aware line edit bound to one field. Shows the field's text (its display text while the
// edit has no focus); typing puts the set into edit, and the text is written into the field
// (Field::setText) when the focus leaves and before a post. The field's edit mask applies.
// setText() from code only shows a text: it is not written back unless the user then edits it.
class QRV_FW_EXPORT DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr, const QString& name = {});
    ~DBEdit() override;

    void setDataSource(core::DataSource* source);
    core::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& fieldName);
    const QString& dataField() const { return m_link.fieldName(); }
    core::Field* field() const { return m_link.field(); }

    // Background colour, e.g. the button face of a display-only box; invalid: the palette's.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    bool isUserModified() const { return m_link.isModified(); }
    // Writes a text the user typed into the field now (throws what Field::setText throws).
    void updateRecord();

    std::function<void(DBEdit&)> OnChange; // after the user changed the text
    std::function<void(DBEdit&)> OnExit;   // the focus left the edit, after the text was written

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    void loadFromField();
    QString textForField(const core::Field& f) const;

    TextFieldLink m_link{*this};
    QColor m_color;
};

} // namespace qrv::fw
