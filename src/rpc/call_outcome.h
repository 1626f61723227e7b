#pragma once
#include "core/value.h"
#include "result.h"
#include "rpc_error.h"
#include "rpc_export.h"

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrv::rpc {

// One call of a batch: a method of the batch's server object with its positional params.
struct QRV_RPC_EXPORT Call {
    QString method;
    std::vector<core::Value> params;
};

// What one call of a batch came to: the method's result, or the failure of the call itself
// (a JSON-RPC error object: unknown method, wrong arguments, expired token, no access), with the
// same text, code and HTTP status as the call made on its own would have thrown.
struct QRV_RPC_EXPORT CallOutcome {
    Result result;
    std::optional<RpcError> error;

    // The result, or the call's failure thrown.
    Result take() &&
    {
        if (error)
            throw *error;
        return std::move(result);
    }
};

// Extra HTTP headers of one call ("Idempotency-Key", ...), sent besides the client's own.
using CallHeaders = std::vector<std::pair<std::string, std::string>>;

} // namespace qrv::rpc
