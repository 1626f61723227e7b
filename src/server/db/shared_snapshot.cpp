#include "server/db/shared_snapshot.h"

#include "server/db/sqlite_connection.h"

namespace qrv::server {

struct SnapshotReaders::Lease::Reader {
    std::unique_ptr<SqliteConnection> db;
    std::unique_ptr<Transaction> read; // a Transaction, so that the reads on it join it
};

SnapshotReaders::SnapshotReaders(std::string path, std::size_t keepIdle)
    : m_path(std::move(path)), m_keepIdle(keepIdle)
{
}

SnapshotReaders::~SnapshotReaders() = default;

std::unique_ptr<SqliteConnection> SnapshotReaders::take()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return c;
        }
    }
    auto c = std::make_unique<SqliteConnection>(m_path, false);
    // Their reads are scans, each page read once: a small cache does, and what it takes on the
    // scanning threads stays small in their heaps once given back.
    c->execScript("PRAGMA cache_size=-256");
    return c;
}

void SnapshotReaders::giveBack(std::unique_ptr<SqliteConnection> c)
{
    if (c->inTransaction())
        return; // its read could not be ended: not to be used again
    c->releaseMemory();
    const std::lock_guard lock(m_mutex);
    if (m_idle.size() < m_keepIdle)
        m_idle.push_back(std::move(c));
}

SnapshotReaders::Lease SnapshotReaders::share(DbConnection& lockOn, std::size_t n)
{
    std::vector<std::unique_ptr<Lease::Reader>> readers;
    for (std::size_t i = 0; i < n; ++i)
        readers.push_back(std::make_unique<Lease::Reader>(Lease::Reader{take(), nullptr}));
    Lease lease(*this, std::move(readers));
    Transaction writeLock(lockOn, true); // no commit can happen until it ends
    for (auto& r : lease.m_readers) {
        r->read = std::make_unique<Transaction>(*r->db, false);
        // A read transaction takes its state at its first read, not at BEGIN.
        r->db->query("SELECT 1 FROM sqlite_schema LIMIT 1", {})->next();
    }
    return lease; // writeLock rolls back: nothing was written
}

SnapshotReaders::Lease::Lease(SnapshotReaders& owner, std::vector<std::unique_ptr<Reader>> readers)
    : m_owner(&owner), m_readers(std::move(readers))
{
}

SnapshotReaders::Lease::Lease(Lease&& other) noexcept
    : m_owner(other.m_owner), m_readers(std::move(other.m_readers))
{
}

SnapshotReaders::Lease::~Lease()
{
    for (auto& r : m_readers) {
        r->read.reset();
        m_owner->giveBack(std::move(r->db));
    }
}

std::size_t SnapshotReaders::Lease::size() const
{
    return m_readers.size();
}

DbConnection& SnapshotReaders::Lease::at(std::size_t i)
{
    return *m_readers[i]->db;
}

} // namespace qrv::server
