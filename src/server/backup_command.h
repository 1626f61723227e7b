#pragma once
#include <QString>
#include <string>

class QTextStream;

namespace qrv::server {

struct BackupOptions {
    std::string dbUrl; // --db (or the settings file)
    QString file;      // the copy
};

// qrv-server backup and restore. backup writes a consistent copy of the database while it is
// served: SQLite through its online backup API, PostgreSQL through pg_dump. restore checks the copy
// (integrity, a schema version this server knows), refuses a database in use, replaces the
// database with the copy and says what it restored. Both throw core::Error with a text for the
// admin; a refused or failed restore leaves the database as it was.
class BackupCommand {
public:
    static void backup(const BackupOptions& options, QTextStream& out);
    static void restore(const BackupOptions& options, QTextStream& out);
};

} // namespace qrv::server
