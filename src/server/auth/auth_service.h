#pragma once
#include "server/auth/password_hash.h"
#include "server/auth/session.h"
#include "server/db/db.h"

#include <QString>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qrv::server {

struct LoginGrant {
    QString token; // the only copy in the clear: handed to the client, never stored or logged
    Session session;
};

// Login and token checks. Tokens are stored as hashes with their expiry, so any server instance
// over the same database accepts them.
//
// A token found valid is remembered for a few seconds (cacheFor), so that a call costs one database
// round trip and not two; its expiry is still checked on every call. A grant or session removed
// from the database is noticed within that time, by every instance.
class AuthService {
public:
    explicit AuthService(std::chrono::seconds tokenLifetime = std::chrono::hours(12),
                         std::chrono::milliseconds cacheFor = std::chrono::seconds(5));

    // Throws rpc::RpcError 401 "Operador ou senha inválidos." for an unknown operator or a wrong password.
    LoginGrant login(DbConnection& db, const QString& operatorCode, const QString& password) const;
    // Throws rpc::RpcError 401 when the token is missing, unknown or expired.
    Session validate(DbConnection& db, std::string_view token) const;

    std::chrono::seconds tokenLifetime() const { return m_lifetime; }

private:
    struct Cached {
        Session session;
        std::chrono::steady_clock::time_point until;
    };
    std::chrono::seconds m_lifetime;
    std::chrono::milliseconds m_cacheFor;
    mutable std::mutex m_mutex;
    // The digest is random: its first bytes are as good a hash as any.
    struct DigestHash {
        std::size_t operator()(const PasswordHash::TokenDigest& d) const
        {
            std::size_t h;
            std::memcpy(&h, d.data(), sizeof h);
            return h;
        }
    };
    mutable std::unordered_map<PasswordHash::TokenDigest, Cached, DigestHash> m_cache; // by token hash
};

} // namespace qrv::server
