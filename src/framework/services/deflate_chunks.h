#pragma once
#include "framework/fw_export.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <string>

namespace qrv::fw {

// One raw deflate stream made of chunks compressed side by side on worker threads: each chunk is a
// deflate of its own, primed with the 32 KiB before it and ended on a byte boundary (a sync flush;
// the last one ends the stream), so the chunks written one after the other are one valid stream.
// The compressed chunks go to `write` in order, never more than `inFlight` of them held at once:
// memory stays a few chunks whatever the size of the whole.
class QRV_FW_EXPORT DeflateChunks {
public:
    using Write = std::function<bool(const char* data, size_t size)>;

    DeflateChunks(int level, int inFlight, Write write);
    ~DeflateChunks(); // waits for the chunks still being compressed, writes none of them
    DeflateChunks(const DeflateChunks&) = delete;
    DeflateChunks& operator=(const DeflateChunks&) = delete;

    // False once a chunk could not be compressed or written (nothing more is then written).
    bool add(std::string chunk);
    // Adds the last chunk (it may be empty) and writes everything still held.
    bool finish(std::string last);

    uint32_t crc() const { return m_crc; }   // of every byte written so far, in order
    uint64_t size() const { return m_size; } // bytes given, written or still being compressed

private:
    struct Packed {
        std::string data;
        uint32_t crc = 0;
        uint64_t size = 0;
        bool ok = false;
    };

    static Packed pack(const std::string& input, const std::string& dictionary, int level, bool last);
    bool submit(std::string chunk, bool last);
    bool writeOldest();

    int m_level;
    size_t m_inFlightMax;
    Write m_write;
    std::deque<std::future<Packed>> m_inFlight;
    std::string m_window; // the last 32 KiB given, the next chunk's dictionary
    uint32_t m_crc = 0;
    uint64_t m_size = 0;
    bool m_ok = true;
};

} // namespace qrv::fw
