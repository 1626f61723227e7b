#pragma once
#include "framework/fw_export.h"

#include <QPixmap>
#include <QTabBar>
#include <list>

namespace qrv::fw {

// A tab bar that keeps the last few looks it painted: a tab's colour that comes and goes (a page
// enabled and disabled as the list moves) is drawn from a pixmap instead of shaping every caption
// again. A look is told apart by everything the style is given to paint it; a tab being dragged
// is always painted anew.
class QRV_FW_EXPORT CachedTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CachedTabBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray lookKey();
    void keepLook();

    struct Look {
        QByteArray key;
        QPixmap pixmap;
    };
    std::list<Look> m_looks; // the most recently used first
    bool m_painting = false;
    bool m_keepPending = false;
};

} // namespace qrv::fw
