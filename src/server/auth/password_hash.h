#pragma once
#include <array>
#include <string>
#include <string_view>

namespace qrv::server {

// Memory-hard password hashes (Argon2id through libsodium) and random session tokens.
class PasswordHash {
public:
    // The encoded hash (algorithm, parameters and salt included).
    static std::string hash(std::string_view password);
    static bool verify(const std::string& encoded, std::string_view password);
    // Spends the same effort as a verify, so that an unknown operator takes as long as a known one.
    static void burn(std::string_view password);

    // A fresh random token (256 bits, hex) and the hash under which it is stored.
    static std::string newToken();
    static std::string tokenHash(std::string_view token);
    // The same hash as bytes: tokenHash is its hex.
    using TokenDigest = std::array<unsigned char, 32>;
    static TokenDigest tokenDigest(std::string_view token);
    static std::string hex(const TokenDigest& digest);
};

} // namespace qrv::server
