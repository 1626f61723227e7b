#pragma once
#include "framework/fw_export.h"

#include <QStringList>

#include <optional>

class QWidget;

namespace qrv::fw {

// What the screen asks for when the user closes it.
enum class CloseAction { None, Hide, Minimize, Free };

// Window state of a screen (of its MDI sub-window when it has one).
enum class WindowState { Normal, Minimized, Maximized };

// The life-cycle events every framework window has, whatever Qt class it is built on. The
// application object (application.h) runs FormCreate after construction and FormDestroy before
// deletion; a derived screen runs the base's handler first.
class QRV_FW_EXPORT FormEvents {
public:
    virtual ~FormEvents() = default;

    virtual void FormCreate() {}
    virtual void FormDestroy() {}
    virtual void FormActivate() {}
    // action starts as Hide: closing hides the window and never destroys it.
    virtual void FormClose(CloseAction& /*action*/) {}
    // Runs FormClose inside the guard: the action it chose, or none when it threw (the close is
    // then refused and the error shown).
    std::optional<CloseAction> askClose();
    // Asked before the window closes and before the host quits: clearing canClose keeps the
    // window (and the host) open. Runs before FormClose.
    virtual void FormCloseQuery(bool& /*canClose*/) {}
    // The work that would be lost if the window went away now (typed and not stored, or stored
    // and not sent), one line each; empty when there is none.
    virtual QStringList FormPendingWork() const { return {}; }

    // The widget that is this window.
    virtual QWidget* formWidget() = 0;
    // Whether the application shows the window right after FormCreate (screens yes, dialogs no).
    virtual bool visibleOnCreate() const { return true; }
};

} // namespace qrv::fw
