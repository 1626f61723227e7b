#pragma once
#include "framework/fw_export.h"

#include <QString>
#include <functional>
#include <utility>

namespace qrv::fw {

// Runs f and catches everything, so that no exception crosses Qt's event loop. Every entry from
// Qt (slot, event handler, timer) goes through here:
//   Abort                      -> nothing is shown (the user has already seen why)
//   core::Error, std::exception -> the error display with the text
//   anything else              -> the error display with a generic text
QRV_FW_EXPORT void guard(const std::function<void()>& f);

// The error display: by default the message hook (message_hook.h) or a critical QMessageBox with
// the text over the active window. The host (or a test) may replace it; an empty function restores
// the default.
using ErrorDisplay = std::function<void(const QString& text)>;
QRV_FW_EXPORT void setErrorDisplay(ErrorDisplay display);
QRV_FW_EXPORT void showError(const QString& text);

// A slot that runs its callable through guard(), for connect():
//   connect(button, &QAbstractButton::clicked, this, guarded([this] { doIt(); }));
template <class F> auto guarded(F f)
{
    return [f = std::move(f)](auto&&...) { guard(f); };
}

} // namespace qrv::fw
