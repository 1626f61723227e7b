/*
 * Runs a modal dialog and turns its outcome into a modal result. ShowModal() calls FormActivate
 * and then blocks in exec(), while Close(), closeWithResult() and the title bar all end in done(),
 * which puts the question to the form and may leave the dialog open. The window state is kept in
 * Qt's own flags, not in a copy.
 */
#include "framework/screens/modal_form.h"

#include "framework/services/guard.h"
#include "framework/services/message_hook.h"

#include <QCloseEvent>

namespace qrv::fw {

TModalForm::TModalForm(QWidget* parent) : QDialog(parent)
{
    setModal(true);
}

TModalForm::~TModalForm() = default;

int TModalForm::ShowModal()
{
    FormActivate();
    return exec() == QDialog::Accepted ? ModalResult::Ok : ModalResult::Cancel;
}

void TModalForm::Close()
{
    done(QDialog::Rejected);
}

void TModalForm::closeWithResult(int modalResult)
{
    done(modalResult == ModalResult::Ok ? QDialog::Accepted : QDialog::Rejected);
}

void TModalForm::done(int r)
{
    // Every way out (accept, reject, Esc, the title bar) asks FormClose first.
    if (m_closing)
        return;
    const std::optional<CloseAction> action = askClose();
    if (!action || *action == CloseAction::None)
        return;
    m_closing = true;
    // Minimizing a modal dialog would leave exec() waiting, so it closes with the result instead.
    if (*action == CloseAction::Minimize && !isModal())
        showMinimized();
    else
        QDialog::done(r);
    m_closing = false;
}

void TModalForm::closeEvent(QCloseEvent* event)
{
    // The event is refused because done() does the hiding itself, and only if the form agrees.
    event->ignore();
    if (isVisible())
        done(QDialog::Rejected);
}

void TModalForm::setFormWindowState(WindowState state)
{
    switch (state) {
    case WindowState::Normal:
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        break;
    case WindowState::Minimized:
        setWindowState(windowState() | Qt::WindowMinimized);
        break;
    case WindowState::Maximized:
        setWindowState(windowState() | Qt::WindowMaximized);
        break;
    }
}

WindowState TModalForm::formWindowState() const
{
    // Minimized is tested first, since minimizing a maximized dialog leaves both flags set.
    if (windowState() & Qt::WindowMinimized)
        return WindowState::Minimized;
    if (windowState() & Qt::WindowMaximized)
        return WindowState::Maximized;
    return WindowState::Normal;
}

} // namespace qrv::fw
