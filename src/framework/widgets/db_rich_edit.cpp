/*
 * Keeps a plain-text editor and one data field in step through m_link, which calls back to load
 * the field's text, to read what the box holds and to refresh the read-only state. Key presses,
 * mime data and input-method events reach QTextEdit only when the link lets them through. A change
 * by the user marks the link modified and raises OnChange; updateRecord() has the link write what
 * is pending. m_loading tells the widget's own text changes apart from the user's.
 */
#include "framework/widgets/db_rich_edit.h"

#include "framework/services/guard.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace qrv::fw {

DBRichEdit::DBRichEdit(QWidget* parent, const QString& name) : QTextEdit(parent)
{
    if (!name.isEmpty())
        setObjectName(name);
    setAcceptRichText(false);
    setTabChangesFocus(true);
    m_link.showField = [this] { loadFromField(); };
    m_link.typedText = [this](const core::Field&) { return toPlainText(); };
    m_link.onStateChange = [this] { updateReadOnly(); };
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_loading)
            textChangedByUser();
    });
}

DBRichEdit::~DBRichEdit() = default;

void DBRichEdit::setDataSource(core::DataSource* source)
{
    m_link.setDataSource(source);
}

void DBRichEdit::setDataField(const QString& fieldName)
{
    m_link.setFieldName(fieldName);
}

void DBRichEdit::setMaxLength(int length)
{
    m_maxLength = qMax(0, length);
}

int DBRichEdit::effectiveMaxLength() const
{
    if (m_maxLength > 0)
        return m_maxLength;
    core::Field* f = m_link.field();
    // Only a String field lends its size as the limit; for other types, or without a field, 0
    // comes back and textChangedByUser() cuts nothing.
    return f && f->dataType() == core::FieldType::String ? f->size() : 0;
}

void DBRichEdit::loadFromField()
{
    // setPlainText emits textChanged at once, so the flag must be up before it, or a load would
    // count as typing.
    m_loading = true;
    const QString t = m_link.fieldText();
    // An equal text is left alone, because setPlainText would reset the caret and the undo
    // history.
    if (t != toPlainText())
        setPlainText(t);
    m_link.setModified(false);
    m_loading = false;
    updateReadOnly();
}

void DBRichEdit::updateReadOnly()
{
    // Without an open set there is nothing to type into.
    const bool ro = m_link.dataSource() && !m_link.canModify();
    if (ro != isReadOnly())
        QTextEdit::setReadOnly(ro);
}

void DBRichEdit::textChangedByUser()
{
    const int max = effectiveMaxLength();
    const QString t = toPlainText();
    if (max > 0 && t.size() > max) {
        // Drop what was just inserted beyond the limit, right before the caret.
        const int excess = int(t.size()) - max;
        QTextCursor c = textCursor();
        const int pos = c.position();
        // removeSelectedText emits textChanged again; the flag keeps that from re-entering this
        // method.
        m_loading = true;
        // With a maximum of 10, a text of 13 and the caret at 8 after a paste, excess is 3 and
        // positions 5 to 8 go, so the text behind the caret survives.
        c.setPosition(qMax(0, pos - excess));
        c.setPosition(pos, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        setTextCursor(c);
        m_loading = false;
    }
    m_link.setModified(true);
    guard([this] {
        if (OnChange)
            OnChange(*this);
    });
}

void DBRichEdit::updateRecord()
{
    m_link.writePending();
}

void DBRichEdit::keyPressEvent(QKeyEvent* e)
{
    // Return and Enter insert a line in this box, so they count as changing keys besides those
    // changesLine() reports.
    const bool breaksLine = !e->text().isEmpty() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter);
    if (!m_link.interceptKey(*e, TextFieldLink::changesLine(*e) || breaksLine))
        QTextEdit::keyPressEvent(e);
}

void DBRichEdit::insertFromMimeData(const QMimeData* source)
{
    if (m_link.allowChange())
        QTextEdit::insertFromMimeData(source);
}

void DBRichEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (m_link.allowChange())
        QTextEdit::inputMethodEvent(e);
}

void DBRichEdit::focusOutEvent(QFocusEvent* e)
{
    QTextEdit::focusOutEvent(e);
    m_link.focusLeft(*e, [this] {
        if (OnExit)
            OnExit(*this);
    });
}

} // namespace qrv::fw
