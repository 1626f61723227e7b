#pragma once

namespace qrv::rpc::wire {

// JSON-RPC 2.0 error codes, with the HTTP status each travels with.
constexpr int kParseError = -32700;     // 400: the body is not JSON
constexpr int kInvalidRequest = -32600; // 400: not a JSON-RPC 2.0 request
constexpr int kMethodNotFound = -32601; // 404: unknown object or method
constexpr int kInvalidParams = -32602;  // 400: wrong argument count or type
constexpr int kInternalError = -32603;  // 500
constexpr int kUnauthorized = -32001;   // 401: missing, unknown or expired token; wrong password
constexpr int kForbidden = -32003;      // 403: no access to the company

// The HTTP status an error code travels with on its own (a batch's members all travel in a 200).
constexpr int httpStatusOf(int code)
{
    switch (code) {
    case kMethodNotFound:
        return 404;
    case kUnauthorized:
        return 401;
    case kForbidden:
        return 403;
    case kInternalError:
        return 500;
    default:
        return 400;
    }
}

} // namespace qrv::rpc::wire
