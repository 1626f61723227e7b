#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/field_data_link.h"

#include <QString>
#include <functional>

class QFocusEvent;
class QKeyEvent;
class QWidget;

namespace qrv::fw {

// The link of a control the user types one field's text into (DBEdit, DBRichEdit). It knows
// whether the control holds text the user changed and has not written yet, puts the set into edit
// before a change lands, and writes that text into the field before a post and when the focus
// leaves. The control says how it shows the field and how its text goes into the field.
class QRV_FW_EXPORT TextFieldLink {
public:
    explicit TextFieldLink(QWidget& control);
    TextFieldLink(const TextFieldLink&) = delete;
    TextFieldLink& operator=(const TextFieldLink&) = delete;

    // Set by the control. showField: show the field's stored text (and setModified(false)).
    // typedText: the control's text as the field takes it. refusesTyping (optional): the control
    // itself is read-only. onStateChange (optional): after the set's state changed.
    std::function<void()> showField;
    std::function<QString(const core::Field&)> typedText;
    std::function<bool()> refusesTyping;
    std::function<void()> onStateChange;

    void setDataSource(core::DataSource* source) { m_link.setDataSource(source); }
    core::DataSource* dataSource() const { return m_link.dataSource(); }
    void setFieldName(const QString& name) { m_link.setFieldName(name); }
    const QString& fieldName() const { return m_link.fieldName(); }
    core::Field* field() const { return m_link.field(); }
    QString fieldText() const { return m_link.fieldText(); }
    QString fieldDisplayText() const { return m_link.fieldDisplayText(); }
    bool canModify() const { return m_link.canModify(); }

    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // The user is about to change the text: puts the set into edit first. False: refuse the change
    // (the control or the field is read-only, or a handler failed and said why). A control without
    // a data source takes every change.
    bool allowChange();
    // Writes the text the user changed into the field; nothing when there is none. Throws what
    // Field::setText throws.
    void writePending();
    // The common part of the control's key handling; true when the key was dealt with here (a
    // change that was refused, or Escape dropping the user's text). changesText: the key would
    // change the text.
    bool interceptKey(QKeyEvent& e, bool changesText);
    // The focus left the control: writes the user's text, then runs afterWrite. A failed write
    // brings the focus back to correct it. A popup or another window taking the focus is no exit.
    void focusLeft(const QFocusEvent& e, const std::function<void()>& afterWrite);

    // A key that changes a line of text: printable characters, deletion, clipboard and undo.
    static bool changesLine(const QKeyEvent& e);

private:
    bool startEditing();

    QWidget& m_control;
    FieldDataLink m_link;
    bool m_modified = false;
};

} // namespace qrv::fw
