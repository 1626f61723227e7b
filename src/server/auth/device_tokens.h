#pragma once
#include "server/db/db.h"

#include <chrono>
#include <string>
#include <string_view>

namespace qrv::server {

// Device tokens: a random value handed to a client at each successful login and presented by it at
// the operator's later logins, so that the account-wide login brake does not hold back a client the
// operator used before (LoginThrottle). Stored as hashes with an expiry, in the database, so that
// any instance knows them; an operator keeps at most kPerOperator, the oldest going first.
class DeviceTokens {
public:
    static constexpr int kPerOperator = 20;
    explicit DeviceTokens(std::chrono::seconds lifetime = std::chrono::hours(24 * 90)) : m_lifetime(lifetime)
    {
    }

    // The schema step that creates their table, for Schema's list of versions.
    static std::string schemaScript();
    // The token's hash when it is a live token of the operator; empty otherwise.
    std::string known(DbConnection& db, std::string_view operatorCode, std::string_view device) const;
    // For a successful login: the presented token (knownHash: its hash from known()) with its life
    // renewed, or a new one when none was. Returns the token in the clear, for the client only.
    std::string grant(DbConnection& db, std::string_view operatorCode, std::string_view presented,
                      const std::string& knownHash) const;

private:
    std::chrono::seconds m_lifetime;
};

} // namespace qrv::server
