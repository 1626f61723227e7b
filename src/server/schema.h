#pragma once
#include "server/db/db.h"

namespace qrv::server {

// The versioned schema. Each version is a script applied once, in order, inside one transaction
// together with the new version number, so that running init again changes nothing.
class Schema {
public:
    static int latestVersion();
    // The version the database holds; 0 for an empty database.
    static int currentVersion(DbConnection& db);
    // Creates or upgrades the schema to the latest version. Returns the version found before.
    static int upgrade(DbConnection& db);
    // The same, stopping at the given version (databases of an earlier version, for tests).
    static int upgradeTo(DbConnection& db, int version);
};

} // namespace qrv::server
