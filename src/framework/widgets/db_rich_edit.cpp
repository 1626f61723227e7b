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
    m_link.onDataChange = [this] { loadFromField(); };
    m_link.onStateChange = [this] {
        if (!m_link.editing() && m_modified)
            loadFromField();
        updateReadOnly();
    };
    m_link.onUpdateData = [this] { updateRecord(); };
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
    return f && f->dataType() == core::FieldType::String ? f->size() : 0;
}

void DBRichEdit::loadFromField()
{
    m_loading = true;
    QString t;
    try {
        if (core::Field* f = m_link.field())
            t = f->text();
    } catch (...) {
        t.clear(); // a failing OnGetText shows nothing rather than escaping a notification
    }
    if (t != toPlainText())
        setPlainText(t);
    m_modified = false;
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

bool DBRichEdit::startEditing()
{
    if (!m_link.canModify())
        return false;
    return m_link.edit();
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
        m_loading = true;
        c.setPosition(qMax(0, pos - excess));
        c.setPosition(pos, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        setTextCursor(c);
        m_loading = false;
    }
    m_modified = true;
    guard([this] {
        if (OnChange)
            OnChange(*this);
    });
}

void DBRichEdit::updateRecord()
{
    core::Field* f = m_link.field();
    if (!m_modified || !f)
        return;
    if (!m_link.editing() && !startEditing())
        return;
    f->setText(toPlainText());
    m_modified = false;
}

void DBRichEdit::keyPressEvent(QKeyEvent* e)
{
    const bool changes =
        (!e->text().isEmpty() &&
         (e->text().at(0).isPrint() || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) ||
        e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete || e->matches(QKeySequence::Paste) ||
        e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo);
    if (changes && m_link.dataSource()) {
        bool ok = false;
        guard([&] { ok = startEditing(); });
        if (!ok) {
            e->accept();
            return;
        }
    }
    if (e->key() == Qt::Key_Escape && m_modified) {
        loadFromField();
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void DBRichEdit::insertFromMimeData(const QMimeData* source)
{
    if (m_link.dataSource()) {
        bool ok = false;
        guard([&] { ok = startEditing(); });
        if (!ok)
            return;
    }
    QTextEdit::insertFromMimeData(source);
}

void DBRichEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (m_link.dataSource()) {
        bool ok = false;
        guard([&] { ok = startEditing(); });
        if (!ok)
            return;
    }
    QTextEdit::inputMethodEvent(e);
}

void DBRichEdit::focusOutEvent(QFocusEvent* e)
{
    QTextEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    guard([this] {
        try {
            updateRecord();
        } catch (...) {
            setFocus(Qt::OtherFocusReason);
            throw;
        }
        if (OnExit)
            OnExit(*this);
    });
}

} // namespace qrv::fw
