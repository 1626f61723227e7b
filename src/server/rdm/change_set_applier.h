#pragma once
#include "server/auth/session.h"
#include "server/db/db.h"
#include "server/rdm/audit_log.h"

#include <optional>
#include <string>
#include <vector>

namespace qrv::server {

// What the applier knows of a table that change sets write.
struct TableSpec {
    struct Column {
        enum class Kind { Text, Date };
        const char* name;
        Kind kind;
        int width = 0;                  // characters, for text
        bool key = false;               // part of the primary key (required)
        const char* refTable = nullptr; // a code that must exist there (refColumn holds it)
        const char* refColumn = nullptr;
        const char* missingText = nullptr; // "%1" is the code
    };
    const char* table;
    std::vector<Column> columns;
    std::vector<const char*> ignored;        // packet fields that are not stored (joined names)
    const char* companyColumn = "CDEMPRESA"; // must be one of the operator's companies
    const char* operatorColumn = nullptr;    // inserted as the logged-in operator, never changed
    bool referencedByAdmissao = false;       // ADMISSAO rows refer to its keys (ORA-02292)
};

// Applies a change set to one table in one transaction, all or nothing, in the order the changes
// were made, auditing each. Refusals are core::Error with the user's text; a company the operator
// may not use is rpc::RpcError 403. Nothing is written unless every change applies.
class ChangeSetApplier {
public:
    ChangeSetApplier(DbConnection& db, const TableSpec& layout, const Session& session);
    void apply(const std::string& changeSetJson);

    using Row = std::vector<std::optional<std::string>>; // in the layout's column order; dates YYYY-MM-DD

private:
    struct Planned {
        enum class Op { Insert, Modify, Delete } op;
        Row oldRow, newRow;
    };

    std::vector<Planned> plan(const std::string& json) const;
    void authorize(const std::vector<Planned>& changes) const;
    void insert(const Row& row);
    void modify(const Row& oldRow, const Row& newRow);
    void remove(const Row& oldRow);

    void checkReferences(const Row& row, const Row* before) const;
    void checkNotReferenced(const Row& oldRow) const;
    bool keyExists(const Row& row) const;
    AuditLog::Values keyValues(const Row& row) const;

    DbConnection& m_db;
    const TableSpec& m_spec;
    const Session& m_session;
};

} // namespace qrv::server
