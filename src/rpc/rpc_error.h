#pragma once
#include "core/errors.h"
#include "rpc_export.h"

namespace qrv::rpc {

// A failure of the call itself: transport (httpStatus 0), or a JSON-RPC error object
// (malformed request, unknown method, wrong arguments: 400/404; missing or expired token: 401;
// no access to the company: 403). The text is for the user, in Portuguese.
class QRV_RPC_EXPORT RpcError : public core::Error {
public:
    RpcError(const QString& text, int httpStatus, int code = 0)
        : core::Error(text), m_httpStatus(httpStatus), m_code(code)
    {
    }
    // No server answered, even after the retry (refused, reset, timed out, a balancer's own
    // 502/503/504). `detail` says how, with the address and HTTP status, for the log only.
    static RpcError unavailable(const QString& text, const QString& detail)
    {
        RpcError e(text, 0);
        e.m_unavailable = true;
        e.m_detail = detail;
        return e;
    }
    int httpStatus() const { return m_httpStatus; }
    int code() const { return m_code; }
    bool isTransport() const { return m_httpStatus == 0; }
    bool isUnauthorized() const { return m_httpStatus == 401; }
    bool isUnavailable() const { return m_unavailable; }
    const QString& detail() const { return m_detail; }

private:
    int m_httpStatus;
    int m_code;
    bool m_unavailable = false;
    QString m_detail;
};

} // namespace qrv::rpc
