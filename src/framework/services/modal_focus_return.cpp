#include "framework/services/modal_focus_return.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace qrv::fw {

namespace {

// Without an active window when it opened: the window it belongs to, or that the platform keeps
// it in front of.
QWidget* windowBelow(const QWidget* dialog)
{
    if (QWidget* parent = dialog->parentWidget())
        return parent->window();
    const QWindow* below = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
    if (!below)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == below)
            return w;
    return nullptr;
}

} // namespace

ModalFocusReturn::ModalFocusReturn(QObject* parent) : QObject(parent) {}

bool ModalFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto* dialog = static_cast<QWidget*>(watched);
    if (!dialog->isWindow() || !dialog->isModal())
        return false;
    if (event->type() == QEvent::Show)
        opened(dialog);
    else
        closed(dialog);
    return false;
}

void ModalFocusReturn::opened(QWidget* dialog)
{
    std::erase_if(m_over, [dialog](const auto& entry) { return !entry.first || entry.first == dialog; });
    QWidget* active = QApplication::activeWindow();
    QWidget* below = active && active != dialog ? active : windowBelow(dialog);
    if (below)
        m_over.emplace_back(dialog, below);
}

void ModalFocusReturn::closed(QWidget* dialog)
{
    const auto it = std::find_if(m_over.begin(), m_over.end(),
                                 [dialog](const auto& entry) { return entry.first == dialog; });
    if (it == m_over.end())
        return;
    const QPointer<QWidget> below = it->second;
    m_over.erase(it);
    // After the hide is through, so that the dialog no longer blocks the window below. Where the
    // focus has already gone to another window (a window manager's doing), it stays there.
    QTimer::singleShot(0, this, [below] {
        const QWidget* active = QApplication::activeWindow();
        if (below && below->isVisible() && (!active || !active->isVisible()))
            below->activateWindow();
    });
}

} // namespace qrv::fw
