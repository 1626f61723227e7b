/*
 * Lets a line edit show and change one field through a TextFieldLink. The link calls back into
 * loadFromField() to show the value and textForField() to fetch what was typed; key, input method
 * and focus events go through the link before or after the base class handles them. Its modified
 * flag, set when the user edits and cleared by a load, keeps focus changes from overwriting a
 * pending text.
 */
#include "framework/widgets/db_edit.h"

#include "framework/services/guard.h"
#include "framework/widgets/masked_text.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace qrv::fw {

DBEdit::DBEdit(QWidget* parent, const QString& name) : QLineEdit(parent)
{
    if (!name.isEmpty())
        setObjectName(name);
    m_link.showField = [this] { loadFromField(); };
    m_link.typedText = [this](const core::Field& f) { return textForField(f); };
    m_link.refusesTyping = [this] { return isReadOnly(); };
    // textEdited, unlike textChanged, is not sent for setText(), so loading a field does not mark
    // the text as modified.
    connect(this, &QLineEdit::textEdited, this, [this] {
        m_link.setModified(true);
        guard([this] {
            if (OnChange)
                OnChange(*this);
        });
    });
}

DBEdit::~DBEdit() = default;

void DBEdit::setDataSource(core::DataSource* source)
{
    m_link.setDataSource(source);
}

void DBEdit::setDataField(const QString& fieldName)
{
    m_link.setFieldName(fieldName);
}

void DBEdit::setColor(const QColor& color)
{
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color.isValid() ? color : QPalette().color(QPalette::Base));
    setPalette(pal);
}

void DBEdit::loadFromField()
{
    core::Field* f = m_link.field();
    const MaskedText mask(f ? f->editMask : QString());
    // The mask goes in before the text, because QLineEdit fits a text to the mask in force when it
    // is set.
    setInputMask(mask.inputMask());
    // A masked edit gets its length from the mask, so the field's size limits only unmasked
    // strings.
    if (f && f->dataType() == core::FieldType::String && f->size() > 0 && mask.isNull())
        setMaxLength(f->size());
    QString t = hasFocus() ? m_link.fieldText() : m_link.fieldDisplayText();
    if (!mask.isNull())
        t = mask.isBlank(t) ? QString() : mask.editorText(t);
    setText(t);
    m_link.setModified(false);
}

QString DBEdit::textForField(const core::Field& f) const
{
    // Under a mask the displayed text is used, as text() can drop the blanks that hold untyped
    // positions.
    const MaskedText mask(f.editMask);
    return mask.isNull() ? text() : mask.fieldText(displayText());
}

void DBEdit::updateRecord()
{
    m_link.writePending();
}

void DBEdit::keyPressEvent(QKeyEvent* e)
{
    // A key that changes the text puts the set into edit first, so the change lands in the edit
    // buffer; navigation keys leave the set in browse.
    if (!m_link.interceptKey(*e, TextFieldLink::changesLine(*e)))
        QLineEdit::keyPressEvent(e);
}

void DBEdit::inputMethodEvent(QInputMethodEvent* e)
{
    // Composed input, such as an accented letter from an input method, does not pass through
    // keyPressEvent() and needs its own check.
    if (m_link.allowChange())
        QLineEdit::inputMethodEvent(e);
}

void DBEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (!m_link.isModified() && m_link.field())
        loadFromField(); // the text for editing may differ from the display text
}

void DBEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    m_link.focusLeft(*e, [this] {
        // The focus is gone, so this brings back the display text. A text still marked as modified
        // is left as typed.
        if (!m_link.isModified() && m_link.field())
            loadFromField();
        if (OnExit)
            OnExit(*this);
    });
}

} // namespace qrv::fw
