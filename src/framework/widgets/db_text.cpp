/*
 * Shows a field's display text in a label: both callbacks of the link lead to refresh(), which
 * fetches the text anew, while the size hints leave the text out of account.
 */
#include "framework/widgets/db_text.h"

namespace qrv::fw {

DBText::DBText(QWidget* parent, const QString& name) : QLabel(parent)
{
    if (!name.isEmpty())
        setObjectName(name);
    setTextFormat(Qt::PlainText);
    m_link.onDataChange = [this] { refresh(); };
    m_link.onStateChange = [this] { refresh(); };
}

DBText::~DBText() = default;

QSize DBText::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int pad = 2 * margin();
    // With a font height of 16, a margin of 2 and no contents margins, the hint is 4 wide and 20
    // high.
    return QSize(m.left() + m.right() + pad, fontMetrics().height() + m.top() + m.bottom() + pad);
}

QSize DBText::minimumSizeHint() const
{
    return sizeHint();
}

void DBText::setDataSource(core::DataSource* source)
{
    m_link.setDataSource(source);
}

void DBText::setDataField(const QString& fieldName)
{
    m_link.setFieldName(fieldName);
}

void DBText::refresh()
{
    setText(m_link.fieldDisplayText());
}

} // namespace qrv::fw
