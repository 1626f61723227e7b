/*
 * Keeps one process-wide note and emits changed when it is set or cleared; show starts a
 * single-shot timer whose timeout calls clear.
 */
#include "framework/services/status_message.h"

namespace qrv::fw {

namespace {
int s_duration = 10000;
}

StatusMessage& StatusMessage::instance()
{
    static StatusMessage* one = new StatusMessage; // lives as long as the process, like the bar
    return *one;
}

StatusMessage::StatusMessage()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StatusMessage::clear);
}

void StatusMessage::show(const QString& text)
{
    m_text = text;
    // Starting a running timer restarts it, so a new note gets its full time.
    m_timer.start(s_duration);
    emit changed(m_text);
}

void StatusMessage::clear()
{
    m_timer.stop();
    // With no note left there is no change to announce.
    if (m_text.isEmpty())
        return;
    m_text.clear();
    emit changed(m_text);
}

void StatusMessage::setDuration(int ms)
{
    s_duration = ms;
}

int StatusMessage::duration()
{
    return s_duration;
}

void showStatus(const QString& text)
{
    StatusMessage::instance().show(text);
}

} // namespace qrv::fw
