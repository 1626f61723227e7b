#pragma once
#include "server/log/log_sink.h"

#include <memory>
#include <string>

namespace qrv::rpc {
class Dispatcher;
}

namespace qrv::server {

// --record: one JSON line per call, with its params exactly as received, for replaying a day's
// calls in a benchmark. The login's params (a password) never reach the file.
class CallRecord {
public:
    explicit CallRecord(const std::string& file);
    // From here on, every call the dispatcher lets through is written down.
    void attachTo(rpc::Dispatcher& d);
    void flush() { m_sink.flush(); }

private:
    LogSink m_sink;
};

} // namespace qrv::server
