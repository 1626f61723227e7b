#pragma once
#include "rpc_export.h"

#include <QString>

namespace qrv::rpc {

// The one list of the methods that change stored data. The client gives each of them an
// Idempotency-Key and may send it again; the server applies each of them once per key. Both read
// this list, so a new write cannot be retried by one side and not guarded by the other.
class QRV_RPC_EXPORT WriteMethods {
public:
    static bool isWrite(const QString& object, const QString& method);
};

} // namespace qrv::rpc
