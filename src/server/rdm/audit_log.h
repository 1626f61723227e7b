#pragma once
#include "server/db/db.h"

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrv::server {

// One row of AUDITORIA per applied change, written in the caller's transaction: who, when (UTC),
// which table, the kind (I insert, U update, D delete), the key and the old and new values, each a
// JSON object of column names to values (null for an empty value). The row also names the company
// and the candidate, the key's CDEMPRESA and CDCAND (empty when the key has none), so that the
// history of one candidate is found by index.
class AuditLog {
public:
    using Values = std::vector<std::pair<const char*, std::optional<std::string>>>;

    static void write(DbConnection& db, const QString& operatorCode, const char* table, char kind,
                      const Values& key, const Values& oldValues, const Values& newValues);
    static std::string toJson(const Values& values);
};

} // namespace qrv::server
