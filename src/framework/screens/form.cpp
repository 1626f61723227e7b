#include "framework/screens/form.h"

#include "framework/services/application.h"
#include "framework/services/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>

namespace qrv::fw {

namespace {

// The menu of a menu bar whose mnemonic is that Alt+key; null when none.
QAction* menuWithMnemonic(const QMenuBar* bar, const QKeySequence& key)
{
    if (!bar)
        return nullptr;
    for (QAction* a : bar->actions())
        if (a->isVisible() && a->isEnabled() && a->menu() && QKeySequence::mnemonic(a->text()) == key)
            return a;
    return nullptr;
}

} // namespace

TForm::TForm(QWidget* parent) : QMainWindow(parent)
{
    // The screen's menu mnemonics are shortcuts of the screen's own window: they work only while
    // the focus is inside it. See eventFilter.
    qApp->installEventFilter(this);
}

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

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && opensOwnMenu(static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool TForm::opensOwnMenu(QKeyEvent* key)
{
    // The screen is the active document but the focus is outside it - on the host's menu bar left
    // in keyboard mode after Esc, say: its Alt+letter would go nowhere, so it opens the screen's
    // menu as a click into the screen first would. The focused window's own mnemonics win.
    if (key->modifiers() != Qt::AltModifier || key->key() < Qt::Key_A || key->key() > Qt::Key_Z)
        return false;
    QMdiSubWindow* sub = subWindow();
    if (!sub || !isVisible() || !sub->mdiArea() || sub->mdiArea()->activeSubWindow() != sub ||
        !sub->isActiveWindow() || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == sub || sub->isAncestorOf(focus)))
        return false; // Qt's own shortcut takes it
    const QKeySequence pressed(key->modifiers() | key->key());
    if (menuWithMnemonic(qobject_cast<QMenuBar*>(focus), pressed) ||
        menuWithMnemonic(sub->window()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly), pressed))
        return false;
    QAction* menu = menuWithMnemonic(menuBar(), pressed);
    if (!menu)
        return false;
    key->accept();
    QWidget* inside = focusWidget() ? focusWidget() : this;
    inside->setFocus(Qt::ShortcutFocusReason);
    menuBar()->setActiveAction(menu);
    return true;
}

void TForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !subWindow() && isActiveWindow())
        guard([this] { FormActivate(); });
}

} // namespace qrv::fw
