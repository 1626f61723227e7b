#pragma once
#include "call_context.h"
#include "core/value.h"
#include "result.h"
#include "rpc_export.h"
#include "wire.h"

#include <QHash>
#include <QString>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv::rpc {

// The server side of the wire: a registry of methods per server object, and the handling of one
// HTTP body from request to response. Handlers take the positional values and the call context:
//   - a returned Result travels as the JSON-RPC result;
//   - a thrown RpcError travels as a JSON-RPC error with its code and HTTP status (401, 403, ...);
//   - a thrown core::Error becomes {"ok":false,"error":<its text>}: a refusal the user reads;
//   - anything else is a fault of the server: HTTP 500 with a generic text, the detail for the log.
class QRV_RPC_EXPORT Dispatcher {
public:
    enum class Param { Text, Date, I4, Bool, Packet };
    enum class Access { Public, LoggedIn };
    using Handler = std::function<Result(CallContext& ctx, const std::vector<core::Value>& params)>;

    // optional: how many of the signature's last params a call may leave out (a Login from a
    // client that has no device token yet).
    void add(const QString& object, const QString& method, std::vector<Param> signature, Handler handler,
             Access access = Access::LoggedIn, std::size_t optional = 0);
    bool hasObject(const QString& object) const;
    // Every method added, as (object, method), for tables fixed once registration is done.
    std::vector<std::pair<QString, QString>> methods() const;

    // Run before the handler of every LoggedIn method; throws RpcError 401/403 to refuse the call.
    std::function<void(CallContext& ctx)> authenticate;
    // Told of every well-formed call to a known method that passed authentication, before the
    // handler runs, with the params exactly as received.
    std::function<void(const CallContext& ctx, std::string_view rawParams)> onCall;

    struct Reply {
        int httpStatus = 200;
        wire::EncodedResponse body;
        // A batch's answer: its members' responses, "[" "," "]" included, sent as they lie (never
        // copied into one text). body is then empty.
        std::vector<wire::EncodedResponse> parts;
        // A notification, or a batch of notifications only: nothing is answered (HTTP 204).
        bool silent = false;
        QString method;       // as requested, when the body was a request
        QString operatorCode; // when authenticated
        bool ok = false;      // a result with ok:true
        QString error;        // the error text (refusal, JSON-RPC error or fault) for the log
        // A batch's members, in order, each with its own status; empty for a single call.
        struct Member {
            QString method;
            int httpStatus = 200;
            bool ok = false;
        };
        std::vector<Member> members;
    };
    // The call's token, key, peer and checked caller reach the handlers in the call context. A batch
    // (a JSON array of requests) is answered with the array of its members' responses; the
    // reply's method then lists the members' methods, comma-separated, and its error is the first
    // member's that failed. Public methods (the login) are refused inside a batch, and so are writes
    // (WriteMethods): a write travels alone, with its Idempotency-Key, so that a retry
    // applies it once. A notification runs, and is not answered (JSON-RPC 2.0 §4.1).
    Reply handle(const InboundCall& call) const;

private:
    Reply handleOne(const InboundCall& call, std::string_view body, bool inBatch) const;
    Reply handleBatch(const InboundCall& call) const;

    struct Entry {
        std::vector<Param> signature;
        Handler handler;
        Access access;
        std::size_t optional;
    };
    QHash<QString, QHash<QString, Entry>> m_objects;
};

} // namespace qrv::rpc
