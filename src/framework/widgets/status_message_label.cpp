/*
 * Shows the current status note, cut to the label's width. Each new note and each resize ends in
 * elide, which works from the whole text in m_full, so a wider label shows more again.
 */
#include "framework/widgets/status_message_label.h"

#include "framework/services/status_message.h"

#include <QFontMetrics>

namespace qrv::fw {

StatusMessageLabel::StatusMessageLabel(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("lblMensagem"));
    setContentsMargins(6, 0, 6, 0);
    setMinimumWidth(1); // the bar gives it what is left; the text is cut to fit
    setAccessibleName(QStringLiteral("Mensagem"));
    connect(&StatusMessage::instance(), &StatusMessage::changed, this, &StatusMessageLabel::showNote);
    // The signal reports only later changes, so a note already set is fetched here.
    showNote(StatusMessage::instance().text());
}

void StatusMessageLabel::showNote(const QString& text)
{
    m_full = text;
    setToolTip(text);
    elide();
}

void StatusMessageLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    elide();
}

void StatusMessageLabel::elide()
{
    const int room = contentsRect().width();
    // Without room for text yet, the note is set whole.
    setText(room > 0 ? fontMetrics().elidedText(m_full, Qt::ElideMiddle, room) : m_full);
}

} // namespace qrv::fw
