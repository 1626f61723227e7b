#pragma once
#include "rpc_export.h"

#include <QString>
#include <string>
#include <string_view>

namespace qrv::rpc {

// When a client sends a call again, and how a write stays applied once: every write (see WriteMethods)
// carries a fresh Idempotency-Key, and a call that got no answer of the server is sent once
// more, unchanged, key and all.
class QRV_RPC_EXPORT CallRetry {
public:
    // The pause before the retry: a server just killed may still complete a connection for a moment,
    // and a balancer needs that long to see it gone and send the retry elsewhere.
    static constexpr int kPauseMs = 100;

    // 128 random bits as an Idempotency-Key header value (a structured-field string).
    static std::string newKey();
    static bool isWrite(const QString& object, const QString& method);
    // No answer of the server came: no response at all (refused, reset, timed out), or a balancer's
    // own 502/503/504 whose body is no JSON-RPC response.
    static bool noAnswer(bool responded, int httpStatus, std::string_view body);
};

} // namespace qrv::rpc
