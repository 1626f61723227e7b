#include "framework/widgets/page_control.h"

#include "framework/services/guard.h"
#include "framework/widgets/cached_tab_bar.h"
#include "framework/widgets/tab_sheet.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QWheelEvent>

namespace qrv::fw {

TPageControl::TPageControl(QWidget* parent, const QString& name) : QTabWidget(parent)
{
    setObjectName(name);
    setTabBar(new CachedTabBar(this));
    // The tab bar's own enabled flags would move the current page away from a page disabled
    // while in view; pages keep their flag themselves, and the tab bar only refuses the user.
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { onCurrentChanged(index); });
}

void TPageControl::addPage(TTabSheet* page, const QString& caption)
{
    page->m_owner = this;
    page->m_caption = caption;
    m_inserting = true;
    const bool wasFromCode = m_fromCode;
    m_fromCode = true; // adding the first page makes it current: no handler
    addTab(page, caption);
    m_fromCode = wasFromCode;
    m_inserting = false;
    page->installEventFilter(this);
    refreshTab(page);
}

TTabSheet* TPageControl::page(int index) const
{
    return qobject_cast<TTabSheet*>(widget(index));
}

TTabSheet* TPageControl::activePage() const
{
    return qobject_cast<TTabSheet*>(currentWidget());
}

void TPageControl::setActivePage(TTabSheet* page)
{
    if (!page || indexOf(page) < 0)
        return;
    m_fromCode = true;
    setCurrentWidget(page);
    m_fromCode = false;
}

void TPageControl::refreshTab(TTabSheet* page)
{
    const int i = indexOf(page);
    if (i < 0)
        return;
    const QPalette& pal = palette();
    const QColor shown = page->pageEnabled() ? pal.color(QPalette::Active, QPalette::WindowText)
                                             : pal.color(QPalette::Disabled, QPalette::WindowText);
    if (tabBar()->tabTextColor(i) != shown) // the tab bar repaints on every call
        tabBar()->setTabTextColor(i, shown);
}

// A page's flag often flips and flips back within one handler (a list reloading closes and
// reopens its data set, and the screen's state handlers follow it): the tabs take their colours
// on the next turn of the event loop, so a flip back costs no repaint of the tab bar.
void TPageControl::refreshTabsSoon()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            for (int i = 0; i < count(); ++i)
                if (TTabSheet* p = page(i))
                    refreshTab(p);
        },
        Qt::QueuedConnection);
}

void TPageControl::onCurrentChanged(int)
{
    if (m_fromCode || m_inserting || !OnChange)
        return;
    guard([this] { OnChange(this); });
}

void TPageControl::selectNextPage(bool forward)
{
    const int n = count();
    if (n < 2)
        return;
    int i = currentIndex();
    for (int step = 1; step < n; ++step) {
        const int j = ((i + (forward ? step : -step)) % n + n) % n;
        TTabSheet* p = page(j);
        if (p && p->pageEnabled()) {
            setCurrentIndex(j); // raises OnChange: the user moved
            return;
        }
    }
}

bool TPageControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabBar()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            const int i = tabBar()->tabAt(me->position().toPoint());
            TTabSheet* p = i >= 0 ? page(i) : nullptr;
            if (p && !p->pageEnabled())
                return true; // a disabled page's tab does nothing
            break;
        }
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(event);
            const int delta = we->angleDelta().y() != 0 ? we->angleDelta().y() : we->angleDelta().x();
            if (delta != 0)
                selectNextPage(delta < 0);
            return true;
        }
        case QEvent::KeyPress: {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_Left || ke->key() == Qt::Key_Up) {
                selectNextPage(false);
                return true;
            }
            if (ke->key() == Qt::Key_Right || ke->key() == Qt::Key_Down) {
                selectNextPage(true);
                return true;
            }
            if (ke->key() == Qt::Key_Home || ke->key() == Qt::Key_End)
                return true;
            break;
        }
        default:
            break;
        }
        return QTabWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::EnabledChange && qobject_cast<TTabSheet*>(watched))
        refreshTabsSoon();
    return QTabWidget::eventFilter(watched, event);
}

void TPageControl::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Tab / Ctrl+Shift+Tab / Ctrl+PgDown / Ctrl+PgUp pass over disabled pages.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_PageDown)) {
        selectNextPage(true);
        return;
    }
    if (ctrl && (event->key() == Qt::Key_Backtab || event->key() == Qt::Key_PageUp)) {
        selectNextPage(false);
        return;
    }
    QTabWidget::keyPressEvent(event);
}

} // namespace qrv::fw
