/*
 * guard() swallows whatever FormClose throws, so the inner catch records the refusal first, then
 * rethrows to let guard() report the error.
 */
#include "framework/services/form_events.h"

#include "framework/services/guard.h"

namespace qrv::fw {

std::optional<CloseAction> FormEvents::askClose()
{
    CloseAction action = CloseAction::Hide;
    bool refused = false;
    guard([&] {
        try {
            FormClose(action);
        } catch (...) {
            refused = true;
            throw;
        }
    });
    if (refused)
        return std::nullopt;
    return action;
}

} // namespace qrv::fw
