#pragma once
// The byte stream HttpChannel frames its HTTP over: one connection to one server, opened on demand,
// written, read and closed. What a failure means for the exchange is HttpChannel's to decide (it
// closes the connection on every one); a transport only reports it. Private to src/rpc.
#include <cstddef>
#include <string_view>

namespace qrv::rpc::detail {

class Transport {
public:
    // Why open() failed.
    enum class OpenFailure { None, Connect, Tls };

    virtual ~Transport() = default;

    // Opens a new connection; one still open is closed first.
    virtual OpenFailure open() = 0;
    virtual void close() = 0;
    // Whether the connection is open and the server has not ended it while it was idle.
    virtual bool usable() const = 0;
    // Writes all of data; false when the connection failed (a timeout or a reset).
    virtual bool writeAll(std::string_view data) = 0;
    // Reads what has come, up to size bytes, into `to`. An answer on loopback comes within a fraction
    // of a millisecond: it is watched for briefly (core::watchForInput), so that it is read without
    // the wake-up a blocking read pays for; the read blocks when it takes longer. The number of
    // bytes read, 0 at the end of the stream, -1 when the connection failed (a timeout or a reset).
    virtual long readSome(char* to, std::size_t size) = 0;
};

} // namespace qrv::rpc::detail
