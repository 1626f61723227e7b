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
    m_link.onDataChange = [this] { loadFromField(); };
    m_link.onStateChange = [this] {
        if (!m_link.editing() && m_modified)
            loadFromField(); // posted or cancelled elsewhere: show the stored text
    };
    m_link.onUpdateData = [this] { updateRecord(); };
    connect(this, &QLineEdit::textEdited, this, [this] {
        m_modified = true;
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
    m_loading = true;
    core::Field* f = m_link.field();
    const MaskedText mask(f ? f->editMask : QString());
    setInputMask(mask.inputMask());
    if (f && f->dataType() == core::FieldType::String && f->size() > 0 && mask.isNull())
        setMaxLength(f->size());
    QString t;
    try {
        if (f)
            t = hasFocus() ? f->text() : f->displayText();
    } catch (...) {
        t.clear(); // a failing OnGetText shows nothing rather than escaping a notification
    }
    if (!mask.isNull())
        t = mask.isBlank(t) ? QString() : mask.editorText(t);
    setText(t);
    m_modified = false;
    m_loading = false;
}

bool DBEdit::startEditing()
{
    if (isReadOnly() || !m_link.canModify())
        return false;
    return m_link.edit();
}

void DBEdit::updateRecord()
{
    core::Field* f = m_link.field();
    if (!m_modified || !f)
        return;
    if (!m_link.editing() && !startEditing())
        return;
    const MaskedText mask(f->editMask);
    f->setText(mask.isNull() ? text() : mask.fieldText(displayText()));
    m_modified = false;
}

void DBEdit::keyPressEvent(QKeyEvent* e)
{
    // A key that changes the text puts the set into edit first, so the change lands in the edit
    // buffer; navigation keys leave the set in browse.
    const bool changes = (!e->text().isEmpty() && e->text().at(0).isPrint()) ||
                         e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete ||
                         e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                         e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo);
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
    QLineEdit::keyPressEvent(e);
}

void DBEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (m_link.dataSource()) {
        bool ok = false;
        guard([&] { ok = startEditing(); });
        if (!ok)
            return;
    }
    QLineEdit::inputMethodEvent(e);
}

void DBEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (!m_modified && m_link.field())
        loadFromField(); // the text for editing may differ from the display text
}

void DBEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    guard([this] {
        try {
            updateRecord();
        } catch (...) {
            setFocus(Qt::OtherFocusReason);
            throw;
        }
        if (!m_modified && m_link.field())
            loadFromField();
        if (OnExit)
            OnExit(*this);
    });
}

} // namespace qrv::fw
