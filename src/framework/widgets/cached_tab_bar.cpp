#include "framework/widgets/cached_tab_bar.h"

#include <QDataStream>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionTab>

namespace qrv::fw {

namespace {

constexpr std::size_t kLooks = 4;

void write(QDataStream& s, const QStyleOptionTab& o)
{
    s << int(o.state) << o.rect << o.text << o.icon.cacheKey() << o.iconSize << int(o.shape) << o.row
      << int(o.position) << int(o.selectedPosition) << int(o.cornerWidgets) << int(o.features)
      << o.documentMode << o.leftButtonSize << o.rightButtonSize << o.tabIndex << int(o.direction)
      << o.fontMetrics.height();
}

} // namespace

CachedTabBar::CachedTabBar(QWidget* parent) : QTabBar(parent) {}

QByteArray CachedTabBar::lookKey()
{
    QByteArray key;
    QDataStream s(&key, QIODevice::WriteOnly);
    // The options' palettes are copies the tab bar changes per tab (a tab's text colour, the
    // disabled group): the bar's own palette and each tab's colour stand for them.
    s << size() << devicePixelRatioF() << palette().cacheKey() << font().key()
      << reinterpret_cast<quintptr>(style()) << currentIndex() << drawBase() << int(shape()) << documentMode()
      << usesScrollButtons() << int(elideMode()) << iconSize() << count();
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab tab;
        initStyleOption(&tab, i);
        write(s, tab);
        s << tabTextColor(i) << isTabVisible(i) << tabRect(i);
    }
    return key;
}

// Painted outside a paint event (the widget cannot be rendered from within its own), after the
// look was first painted straight onto the screen.
void CachedTabBar::keepLook()
{
    m_keepPending = false;
    const QByteArray key = lookKey();
    if (std::any_of(m_looks.begin(), m_looks.end(), [&](const Look& l) { return l.key == key; }))
        return;
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    m_painting = true;
    render(&pixmap, QPoint(), QRegion(), RenderFlags());
    m_painting = false;
    m_looks.push_front({key, pixmap});
    if (m_looks.size() > kLooks)
        m_looks.pop_back();
}

void CachedTabBar::paintEvent(QPaintEvent* event)
{
    if (m_painting || isMovable()) {
        QTabBar::paintEvent(event);
        return;
    }
    const QByteArray key = lookKey();
    const auto look =
        std::find_if(m_looks.begin(), m_looks.end(), [&](const Look& l) { return l.key == key; });
    if (look == m_looks.end()) {
        QTabBar::paintEvent(event);
        if (!m_keepPending) {
            m_keepPending = true;
            QMetaObject::invokeMethod(this, &CachedTabBar::keepLook, Qt::QueuedConnection);
        }
        return;
    }
    m_looks.splice(m_looks.begin(), m_looks, look);
    QPainter p(this);
    p.drawPixmap(0, 0, m_looks.front().pixmap);
}

} // namespace qrv::fw
