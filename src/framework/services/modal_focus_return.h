#pragma once
#include "framework/fw_export.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace qrv::fw {

// Gives the keyboard back to the window a modal dialog was opened over once the dialog closes. A
// window manager usually does this; without one (or with one that does not) no window would be
// active, and then no shortcut of the screens (Ctrl+Tab, Ctrl+PgDn, Ctrl+L ...) matches any more,
// while plain keys still reach the old focus widget. Watches the whole application once installed.
class QRV_FW_EXPORT ModalFocusReturn : public QObject {
    Q_OBJECT
public:
    explicit ModalFocusReturn(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void opened(QWidget* dialog);
    void closed(QWidget* dialog);
    // Each modal window shown, with the window that had the keyboard then.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_over;
};

} // namespace qrv::fw
