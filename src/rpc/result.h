#pragma once
#include "core/value.h"
#include "rpc_export.h"

#include <QString>

namespace qrv::rpc {

// The result of every method of a remote data module: {"ok":true,"data":<packet or null>} or
// {"ok":false,"error":"<text for the user>"}.
struct QRV_RPC_EXPORT Result {
    bool ok = true;
    QString error;
    core::Value data; // Value::packet, or empty for null
};

} // namespace qrv::rpc
