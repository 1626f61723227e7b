#include "framework/services/status_message.h"

#include <QStatusBar>
#include <QWidget>

namespace qrv::fw {

namespace {

// Only a status bar the window already has: a screen never grows one of its own for a note.
QStatusBar* statusBarOf(const QWidget* from)
{
    if (!from)
        return nullptr;
    return from->window()->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void showStatusMessage(const QWidget* from, const QString& text, int timeoutMs)
{
    if (QStatusBar* bar = statusBarOf(from))
        bar->showMessage(text, timeoutMs);
}

QString currentStatusMessage(const QWidget* from)
{
    const QStatusBar* bar = statusBarOf(from);
    return bar ? bar->currentMessage() : QString();
}

} // namespace qrv::fw
