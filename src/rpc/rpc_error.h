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
    int httpStatus() const { return m_httpStatus; }
    int code() const { return m_code; }
    bool isTransport() const { return m_httpStatus == 0; }
    bool isUnauthorized() const { return m_httpStatus == 401; }

private:
    int m_httpStatus;
    int m_code;
};

} // namespace qrv::rpc
