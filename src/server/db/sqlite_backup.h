#pragma once
#include <string>

namespace qrv::server {

// SQLite's side of backup and restore, through SQLite's online backup API. A copy taken while the
// database is served is one consistent snapshot: the whole copy is made in one read transaction,
// which in WAL mode no writer waits for and which sees every transaction committed before it began.
// A restore writes the whole copy into the target in one transaction of the target.
class SqliteBackup {
public:
    // Writes a self-contained copy (rollback journal, no -wal file beside it) of the database at
    // `source` to `target`, owner-only, through a temporary file renamed into place; the copy's
    // integrity is checked before it is. Throws core::Error.
    static void copy(const std::string& source, const std::string& target);
    // Checks a copy without changing it: a SQLite file whose integrity and foreign-key checks pass
    // and that holds a schema version; returns that version. Throws core::Error with the reason.
    static int check(const std::string& file);
    // Replaces the database at `target` (created owner-only when missing) with the copy. Refuses
    // when another connection has the target open (a server serving it), and holds the target
    // locked from that check to the end. Throws core::Error.
    static void restore(const std::string& file, const std::string& target);
};

} // namespace qrv::server
