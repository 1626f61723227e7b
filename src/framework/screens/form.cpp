#include "framework/screens/form.h"

#include "framework/services/application.h"
#include "framework/services/guard.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace qrv::fw {

TForm::TForm(QWidget* parent) : QMainWindow(parent) {}

TForm::~TForm() = default;

QMdiSubWindow* TForm::subWindow() const
{
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

QWidget* TForm::frameWindow() const
{
    if (QMdiSubWindow* sw = subWindow())
        return sw;
    return const_cast<TForm*>(this);
}

bool TForm::isShowing() const
{
    return isVisible() && frameWindow()->isVisible();
}

void TForm::setCaption(const QString& caption)
{
    setWindowTitle(caption);
    if (QMdiSubWindow* sw = subWindow())
        sw->setWindowTitle(caption);
}

void TForm::Show()
{
    if (QMdiSubWindow* sw = subWindow()) {
        show();
        sw->show();
        if (QMdiArea* area = sw->mdiArea())
            area->setActiveSubWindow(sw);
        sw->raise();
        return;
    }
    show();
    raise();
    activateWindow();
}

void TForm::Close()
{
    frameWindow()->close();
}

void TForm::setFormWindowState(WindowState state)
{
    QWidget* w = frameWindow();
    switch (state) {
    case WindowState::Normal:
        w->showNormal();
        break;
    case WindowState::Minimized:
        w->showMinimized();
        break;
    case WindowState::Maximized:
        w->showMaximized();
        break;
    }
    if (w != this)
        show();
}

WindowState TForm::formWindowState() const
{
    const Qt::WindowStates s = frameWindow()->windowState();
    if (s & Qt::WindowMinimized)
        return WindowState::Minimized;
    if (s & Qt::WindowMaximized)
        return WindowState::Maximized;
    return WindowState::Normal;
}

void TForm::closeEvent(QCloseEvent* event)
{
    // The window itself never goes away on close; FormClose says what happens instead.
    event->ignore();
    if (!Application::instance().closeQuery(*this))
        return;
    const std::optional<CloseAction> action = askClose();
    if (!action)
        return;
    switch (*action) {
    case CloseAction::None:
        break;
    case CloseAction::Hide:
        frameWindow()->hide();
        break;
    case CloseAction::Minimize:
        frameWindow()->showMinimized();
        break;
    case CloseAction::Free:
        frameWindow()->hide();
        {
            // Released like deleteLater: not from a nested wait (a server call) inside one of its
            // own handlers, only once control is back in the loop that closed it.
            auto* token = new QObject();
            QObject::connect(token, &QObject::destroyed, &Application::instance(),
                             [form = QPointer<TForm>(this)] {
                                 if (form)
                                     Application::instance().release(form.data());
                             });
            token->deleteLater();
        }
        break;
    }
}

void TForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !subWindow() && isActiveWindow())
        guard([this] { FormActivate(); });
}

} // namespace qrv::fw
