#pragma once
#include "rpc_export.h"

#include "call_memory.h"

#include <QString>
#include <any>
#include <string_view>

namespace qrv::rpc {

// What a server-side handler knows about the call it serves.
struct QRV_RPC_EXPORT CallContext {
    QString object; // "QRV00300.rdmAvaliacao", "Auth"
    QString method;
    std::string_view token;          // bearer token from the request; never to be logged or stored
    QString operatorCode;            // set by the authentication hook
    std::any session;                // whatever the authentication hook keeps for the handlers
    std::string_view idempotencyKey; // the request's Idempotency-Key, checked; empty when absent
    std::string_view rawParams;      // the params exactly as received
    std::string_view peer;           // the client's address, as the transport learned it
    std::any caller;                 // what the transport already checked of the caller (a session)
    CallMemory* memory = nullptr;    // the request's share of the memory budget; null: unbounded
};

// One request as the transport hands it to the dispatcher.
struct QRV_RPC_EXPORT InboundCall {
    QString object;
    std::string_view body;
    std::string_view token;          // from the request's credentials; empty when it sent none
    std::string_view idempotencyKey; // checked; empty when absent
    std::string_view peer;
    std::any caller;
    CallMemory* memory = nullptr; // answers built count against it
};

} // namespace qrv::rpc
