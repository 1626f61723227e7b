#pragma once
#include "framework/fw_export.h"

#include <QTabWidget>
#include <functional>

namespace qrv::fw {

class TTabSheet;

// The page control: pages with tabs. The user cannot bring a disabled page into view (clicking its
// tab, the keyboard and the wheel pass over it); setActivePage from code may show any page and
// raises no handler; a change of page by the user raises OnChange (through the guard). A page that
// becomes disabled while in view stays in view until the code shows another.
class QRV_FW_EXPORT TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr, const QString& name = {});

    std::function<void(QObject* sender)> OnChange;

    void addPage(TTabSheet* page, const QString& caption);
    int pageCount() const { return count(); }
    TTabSheet* page(int index) const;

    TTabSheet* activePage() const;
    void setActivePage(TTabSheet* page); // no handler runs
    int activePageIndex() const { return currentIndex(); }

    // Moves to the next (or previous) enabled page as the user would (raises OnChange).
    void selectNextPage(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TTabSheet;
    void refreshTab(TTabSheet* page);
    void refreshTabsSoon();
    void onCurrentChanged(int index);
    bool m_fromCode = false;
    bool m_inserting = false;
    bool m_refreshPending = false;
};

} // namespace qrv::fw
