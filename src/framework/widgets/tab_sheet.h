#pragma once
#include "framework/fw_export.h"

#include <QWidget>

namespace qrv::fw {

class TPageControl;

// A page of a TPageControl. Its enabled flag (setEnabled / isEnabled of the widget) is the page's:
// a disabled page's tab is shown greyed and the user cannot bring it into view.
class QRV_FW_EXPORT TTabSheet : public QWidget {
    Q_OBJECT
public:
    // Adds itself to the page control (when given) with the caption.
    explicit TTabSheet(TPageControl* owner = nullptr, const QString& name = {}, const QString& caption = {});

    void setCaption(const QString& caption);
    QString caption() const { return m_caption; }
    TPageControl* pageControl() const { return m_owner; }
    int pageIndex() const;
    // The page's own flag (true also while an ancestor is disabled).
    bool pageEnabled() const { return !testAttribute(Qt::WA_ForceDisabled); }

private:
    friend class TPageControl;
    TPageControl* m_owner = nullptr;
    QString m_caption;
};

} // namespace qrv::fw
