#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/text_field_link.h"

#include <QTextEdit>

namespace qrv::fw {

// A data-aware multi-line text box (plain text) bound to one field, with a maximum length: typing
// or pasting puts the set into edit; text beyond the maximum is refused where it is inserted; the
// text is written into the field before a post and when the focus leaves.
class QRV_FW_EXPORT DBRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit DBRichEdit(QWidget* parent = nullptr, const QString& name = {});
    ~DBRichEdit() override;

    void setDataSource(core::DataSource* source);
    core::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& fieldName);
    const QString& dataField() const { return m_link.fieldName(); }
    core::Field* field() const { return m_link.field(); }

    // Characters; 0: the field's size (no limit for a field without a size).
    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    int effectiveMaxLength() const;

    QString text() const { return toPlainText(); }
    bool isUserModified() const { return m_link.isModified(); }
    void updateRecord(); // writes a text the user typed into the field now (may throw)

    std::function<void(DBRichEdit&)> OnChange;
    std::function<void(DBRichEdit&)> OnExit;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    void loadFromField();
    void textChangedByUser();
    void updateReadOnly();

    TextFieldLink m_link{*this};
    int m_maxLength = 0;
    bool m_loading = false;
};

} // namespace qrv::fw
