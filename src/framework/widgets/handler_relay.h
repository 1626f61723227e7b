#pragma once
#include "framework/fw_export.h"

#include <exception>
#include <functional>

namespace qrv::fw {

// Runs a widget's handler from the Qt signal that announces a user's action. The user's action runs
// it through the guard; an action from code (fromCode) gets the handler's exception back, carried
// past Qt's signal code, so a screen can run a command by acting on its control.
class QRV_FW_EXPORT HandlerRelay {
public:
    // Runs act (which makes Qt emit the signal) and rethrows what the handler threw meanwhile.
    void fromCode(const std::function<void()>& act);
    // From the signal's slot: runs the handler, guarded unless code is acting.
    void run(const std::function<void()>& handler);

private:
    bool m_fromCode = false;
    std::exception_ptr m_error;
};

} // namespace qrv::fw
