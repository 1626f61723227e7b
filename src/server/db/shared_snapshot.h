#pragma once
#include "server/db/db.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qrv::server {

class SqliteConnection;

// Read connections of a SQLite database that see one state together, so that one long read can be
// split over threads and still answer what a read on one connection would. Debian's SQLite has no
// snapshot API: the state is fixed by beginning every read while another connection holds the
// write lock, when no commit can happen; the lock is let go as soon as the reads have begun.
// Connections are opened on demand and the idle ones kept (their page caches given back).
class SnapshotReaders {
public:
    // path: the SQLite file; keepIdle: how many idle connections are kept between reads.
    SnapshotReaders(std::string path, std::size_t keepIdle);
    ~SnapshotReaders();
    SnapshotReaders(const SnapshotReaders&) = delete;
    SnapshotReaders& operator=(const SnapshotReaders&) = delete;

    // n connections, each in a read transaction, all on the state `lockOn` would read now. lockOn
    // (another connection of the same file, in no transaction) holds the write lock meanwhile: a
    // write in progress is waited for. Throws DbError when the lock or a read cannot be had.
    class Lease {
    public:
        Lease(Lease&&) noexcept;
        ~Lease(); // the reads end, the connections go back
        std::size_t size() const;
        DbConnection& at(std::size_t i);

    private:
        friend class SnapshotReaders;
        struct Reader;
        Lease(SnapshotReaders& owner, std::vector<std::unique_ptr<Reader>> readers);
        SnapshotReaders* m_owner;
        std::vector<std::unique_ptr<Reader>> m_readers;
    };
    Lease share(DbConnection& lockOn, std::size_t n);

private:
    std::unique_ptr<SqliteConnection> take();
    void giveBack(std::unique_ptr<SqliteConnection> c);

    std::string m_path;
    std::size_t m_keepIdle;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
};

} // namespace qrv::server
