#pragma once
#include "server/db/connection_pool.h"
#include "server/db/shared_snapshot.h"
#include "server/rdm/packet_writer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv::server {

// The candidate codes one part of a list reads: from <= code < to; an empty end is open.
struct CodeRange {
    std::string from, to;
};

// A list that scans every candidate in code order, written in parts: the code range split into
// contiguous ranges, each read on a connection of its own on a thread of its own, all connections
// seeing one state of the database, and the parts' rows joined in code order. The packet is the one
// a read of the whole range on one connection writes. SQLite only; a database that is small (the
// threads would cost more than they save), busy with as many such lists as allowed, or not SQLite
// is read whole by the caller.
class ParallelList {
public:
    struct Options {
        std::size_t parts = defaultParts(); // below 2: never in parts
        std::int64_t minBytes = 16 << 20;   // a smaller database file is read whole
        int inFlight = 2;                   // lists in parts at once; more are read whole
    };
    // Two thirds of the cores this process may run on, at most eight.
    static std::size_t defaultParts();

    ParallelList(const ConnectionPool& pool, Options options);
    ~ParallelList();

    using Part = std::function<void(DbConnection& db, const CodeRange& range, PacketWriter& out)>;
    // Writes the list into out by parts, part(db, range, writer) for each range; false when it was
    // not written (out untouched) and the caller reads it whole on `local`.
    bool write(DbConnection& local, PacketWriter& out, const Part& part);
    // Lists written in parts so far.
    std::uint64_t writtenInParts() const { return m_written.load(std::memory_order_relaxed); }

    // Codes strictly between lo and hi, increasing, that cut [lo, hi] into about `parts` ranges of
    // like size for codes spread evenly: as numbers when both are digits of one length, else by
    // their bytes. Fewer (none) when the range is too narrow to cut.
    static std::vector<std::string> splitPoints(std::string_view lo, std::string_view hi, std::size_t parts);

private:
    Options m_options;
    std::unique_ptr<SnapshotReaders> m_readers; // null: not SQLite
    std::atomic<int> m_inFlight{0};
    std::atomic<std::uint64_t> m_written{0};
};

} // namespace qrv::server
