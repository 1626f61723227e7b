#pragma once
#include "db.h"
#include "session.h"

#include <QString>
#include <chrono>
#include <string_view>

namespace qrv::server {

struct LoginGrant {
    QString token; // the only copy in the clear: handed to the client, never stored or logged
    Session session;
};

// Login and token checks. Tokens are stored as hashes with their expiry, so any server instance
// over the same database accepts them.
class AuthService {
public:
    explicit AuthService(std::chrono::seconds tokenLifetime = std::chrono::hours(12));

    // Throws rpc::RpcError 401 "Operador ou senha inválidos." for an unknown operator or a wrong password.
    LoginGrant login(DbConnection& db, const QString& operatorCode, const QString& password) const;
    // Throws rpc::RpcError 401 when the token is missing, unknown or expired.
    Session validate(DbConnection& db, std::string_view token) const;

    std::chrono::seconds tokenLifetime() const { return m_lifetime; }

private:
    std::chrono::seconds m_lifetime;
};

} // namespace qrv::server
