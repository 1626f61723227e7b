#pragma once
#include "core/errors.h"
#include "core/value.h"
#include "result.h"
#include "rpc_export.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv::rpc::wire {

// The JSON of the wire protocol: values, JSON-RPC 2.0 requests and responses.
//   value    {"vt":"empty"} {"vt":"bstr","v":"..","byref":true} {"vt":"date","v":46000.5}
//            {"vt":"i4","v":7} {"vt":"bool","v":true} {"vt":"packet","v":{...}}
//   request  {"jsonrpc":"2.0","id":7,"method":"GetTeste","params":[<value>...]}
//   response {"jsonrpc":"2.0","id":7,"result":{"ok":true,"data":<packet or null>}}
//            {"jsonrpc":"2.0","id":7,"result":{"ok":false,"error":"<text>"}}
//            {"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"<text>"}}
//   batch    [<request>...] answered by [<response>...] (JSON-RPC 2.0 batches)
// Packets travel as raw JSON text both ways: they are copied, never parsed into a tree here.

// A malformed request or response. code is the JSON-RPC error code (wire_codes.h).
class QRV_RPC_EXPORT WireError : public core::DecodeError {
public:
    WireError(const QString& text, int code) : core::DecodeError(text), m_code(code) {}
    int code() const { return m_code; }
    // The id's JSON text of the request that was refused, when it could be read; empty otherwise
    // (the error then goes out with id null).
    const std::string& requestId() const { return m_requestId; }
    void setRequestId(std::string id) { m_requestId = std::move(id); }
    // A well-formed request without an id whose params were not well-formed values: a notification,
    // so the error is not answered.
    bool ofNotification() const { return m_ofNotification; }
    void setOfNotification() { m_ofNotification = true; }

private:
    int m_code;
    std::string m_requestId;
    bool m_ofNotification = false;
};

QRV_RPC_EXPORT std::string encodeValue(const core::Value& v);
QRV_RPC_EXPORT core::Value decodeValue(std::string_view json);

// ---- requests ----
QRV_RPC_EXPORT std::string encodeRequest(qint64 id, std::string_view method,
                                         const std::vector<core::Value>& params);
// The same request appended to out (a batch is "[" requests joined by "," "]").
QRV_RPC_EXPORT void appendRequest(std::string& out, qint64 id, std::string_view method,
                                  const std::vector<core::Value>& params);

struct QRV_RPC_EXPORT Request {
    std::string id;            // the id's JSON text, echoed in the response
    bool notification = false; // no "id" member: never answered (JSON-RPC 2.0 §4.1)
    std::string method;
    std::vector<core::Value> params;
    std::string_view rawParams; // the params array exactly as received, within the body ("[]" when absent)
};
// Throws WireError: kParseError for text that is not JSON, kInvalidRequest for JSON that is not a
// request, kInvalidParams for a parameter that is not a well-formed value. Past a parse error the
// WireError carries the request's id when one could be read (JSON-RPC 2.0 §5).
QRV_RPC_EXPORT Request decodeRequest(std::string_view body);

// Whether a body is a batch: its first character but whitespace is "[".
QRV_RPC_EXPORT bool isBatch(std::string_view body);
// The members of a batch as raw text, in order; a member that is not an object is empty.
// Throws WireError: kParseError for text that is not JSON, kInvalidRequest for JSON that is not a
// list.
QRV_RPC_EXPORT std::vector<std::string_view> splitBatch(std::string_view body);

// ---- responses ----
// A response in up to three pieces, so that a large packet goes out from where it lies without
// being copied into one buffer: head, then the packet's JSON (when there is one), then tail.
struct QRV_RPC_EXPORT EncodedResponse {
    std::string head;
    core::Value packet; // Value::packet or empty
    std::string tail;

    std::size_t size() const;
    std::string joined() const;
};
QRV_RPC_EXPORT EncodedResponse encodeResult(std::string_view idJson, const Result& result);
QRV_RPC_EXPORT std::string encodeError(std::string_view idJson, int code, const QString& message);

struct QRV_RPC_EXPORT Response {
    bool isError = false; // a JSON-RPC error object
    int errorCode = 0;
    QString errorMessage;
    Result result;  // when !isError; result.data holds the data's raw JSON text as Value::packet
    std::string id; // the id's JSON text ("7", "\"a\"", "null"), empty when absent
};
// Any valid JSON-RPC 2.0 response: members in any order, any whitespace, escapes. Only the data
// packet is kept as raw text, checked in full where it is loaded.
// Throws WireError(kParseError) for a body that is not a JSON-RPC response.
QRV_RPC_EXPORT Response decodeResponse(std::string_view body);
// Packets up to this size are read through with the rest of the answer.
inline constexpr std::size_t kReadThroughUpTo = 64 * 1024;
// The same; a packet longer than readThroughUpTo bytes (64 KB above) is not read through here but
// found by findResultData and handed on as it is: the data set that loads it reads it in full
// anyway, and a list of a million candidates is not scanned twice.
QRV_RPC_EXPORT Response decodeResponse(std::string_view body, std::size_t readThroughUpTo);
// The same over a body that lies in `buffer` at [offset, offset + size), which it takes: a packet
// found there is cut out of the buffer in place and handed on, not copied.
QRV_RPC_EXPORT Response decodeResponse(std::string&& buffer, std::size_t offset, std::size_t size,
                                       std::size_t readThroughUpTo);
// Where result.data's object lies in a response, found by a structural scan (strings and nesting,
// nothing checked); none when the body is not a JSON object holding exactly one such member.
QRV_RPC_EXPORT std::optional<std::pair<std::size_t, std::size_t>> findResultData(std::string_view body);
// The answer to a batch: its responses in the order they came. A single response object (the
// batch refused as a whole) comes back as the one element.
QRV_RPC_EXPORT std::vector<Response> decodeBatchResponse(std::string_view body);

} // namespace qrv::rpc::wire
