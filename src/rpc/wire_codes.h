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

} // namespace qrv::rpc::wire
