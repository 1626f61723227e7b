#pragma once
#include <QString>
#include <QStringList>
#include <string>

namespace qrv::server {

// PostgreSQL's side of backup and restore: PostgreSQL's own tools, pg_dump and pg_restore, in
// their custom archive format. A dump is one consistent snapshot of the database taken while it is
// served; a restore runs in one transaction, so a failed one leaves the database as it was. The
// tools get the URL without its password (that one, if any, goes in PGPASSWORD, never on a
// command line).
class PgBackup {
public:
    // pg_dump's arguments for a copy of the database at `url` into `file`.
    static QStringList dumpArguments(const std::string& url, const QString& file);
    // Runs pg_dump into a temporary file renamed into place. Without pg_dump here, the text says
    // which command to run. Throws core::Error.
    static void dump(const std::string& url, const QString& file);
    // Reads the whole archive (pg_restore to nowhere) and the schema version it holds; returns that
    // version. Throws core::Error with the reason.
    static int check(const QString& file);
    // Replaces what the database at `url` holds (its schema's tables) by the archive's, in one
    // transaction.
    static void restore(const QString& file, const std::string& url);
    // The URL without a password, and the password ("" when none).
    static std::pair<std::string, std::string> splitPassword(const std::string& url);
};

} // namespace qrv::server
