#pragma once
#include "rpc/dispatcher.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qrv::server {

// The server log's lines: one JSON object per line.
struct CallLogFields {
    std::string_view object;
    std::string_view peer;  // the client's address
    std::string_view cause; // the technical cause of a database failure, when there was one
};

// One line per call: time, operator (the one tried, for a failed login), peer, object, method,
// milliseconds, status, ok and the error text. Never a password or a token.
std::string callLogLine(const CallLogFields& fields, const rpc::Dispatcher::Reply& reply, double ms);
std::string eventLogLine(std::string_view event, std::string_view key = {}, std::string_view value = {});
// yyyy-MM-ddTHH:mm:ss.zzzZ, now or of an instant (seconds and nanoseconds since the epoch, years
// 0 to 9999)
void appendUtcNow(std::string& out);
void appendUtc(std::string& out, std::int64_t seconds, long nanoseconds);

} // namespace qrv::server
