#pragma once
// The framework's services for the screens in one header, above every floor: messages, checks,
// lookups, the busy indicator, the session and the cursor. Nothing inside the framework includes
// it; screens of the modules do.
#include "framework/connection/session.h"
#include "framework/dialogs/busy_indicator.h"
#include "framework/dialogs/busy_scope.h"
#include "framework/dialogs/lookup.h"
#include "framework/fw_export.h"
#include "framework/services/abort.h"
#include "framework/services/application.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/services/messages.h"
#include "framework/services/routines.h"

#include <QString>

namespace qrv::fw {

class DBGrid;

// Index (0-based) of the grid column showing the field (names compared without regard to case);
// -1 when no column shows it.
QRV_FW_EXPORT int IndiceCol(const DBGrid& grid, const QString& fieldName);

} // namespace qrv::fw
