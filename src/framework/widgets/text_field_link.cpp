/*
 * Carries text typed in a control into one field of the set through a FieldDataLink. A key press
 * goes through interceptKey, which needs the set in edit before the text may change; a post or a
 * lost focus then leads to writePending. The modified flag joins these paths: the control raises
 * it, Escape and writePending act only while it is up, and it drops once the field has taken the
 * text.
 */
#include "framework/widgets/text_field_link.h"

#include "framework/services/guard.h"

#include "core/field.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

namespace qrv::fw {

TextFieldLink::TextFieldLink(QWidget& control) : m_control(control)
{
    m_link.onDataChange = [this] {
        if (showField)
            showField();
    };
    m_link.onStateChange = [this] {
        if (!m_link.editing() && m_modified && showField)
            showField(); // posted or cancelled elsewhere: show the stored text
        if (onStateChange)
            onStateChange();
    };
    m_link.onUpdateData = [this] { writePending(); };
}

bool TextFieldLink::startEditing()
{
    if ((refusesTyping && refusesTyping()) || !m_link.canModify())
        return false;
    return m_link.edit();
}

bool TextFieldLink::allowChange()
{
    if (!m_link.dataSource())
        return true;
    bool ok = false;
    // A throw inside guard leaves ok false, so a failed switch to edit also refuses the change.
    guard([&] { ok = startEditing(); });
    return ok;
}

void TextFieldLink::writePending()
{
    core::Field* f = m_link.field();
    if (!m_modified || !f)
        return;
    if (!m_link.editing() && !startEditing())
        return;
    f->setText(typedText(*f));
    // Reached only when setText did not throw, so a refused text stays pending and can be written
    // again.
    m_modified = false;
}

bool TextFieldLink::interceptKey(QKeyEvent& e, bool changesText)
{
    if (changesText && !allowChange()) {
        e.accept();
        return true;
    }
    if (e.key() == Qt::Key_Escape && m_modified) {
        showField();
        e.accept();
        return true;
    }
    return false;
}

void TextFieldLink::focusLeft(const QFocusEvent& e, const std::function<void()>& afterWrite)
{
    if (e.reason() == Qt::PopupFocusReason || e.reason() == Qt::ActiveWindowFocusReason)
        return;
    guard([&] {
        try {
            writePending();
        } catch (...) {
            // The focus returns before the rethrow, so the user is back in the control when guard
            // handles the error.
            m_control.setFocus(Qt::OtherFocusReason);
            throw;
        }
        afterWrite();
    });
}

bool TextFieldLink::changesLine(const QKeyEvent& e)
{
    return (!e.text().isEmpty() && e.text().at(0).isPrint()) || e.key() == Qt::Key_Backspace ||
           e.key() == Qt::Key_Delete || e.matches(QKeySequence::Paste) || e.matches(QKeySequence::Cut) ||
           e.matches(QKeySequence::Undo) || e.matches(QKeySequence::Redo);
}

} // namespace qrv::fw
