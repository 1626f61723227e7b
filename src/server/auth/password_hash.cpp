#include "server/auth/password_hash.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace qrv::server {
namespace {

void ensureSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium não pôde ser iniciada");
    });
}

std::string toHex(const unsigned char* bytes, std::size_t n)
{
    std::string hex(n * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, n);
    hex.resize(n * 2);
    return hex;
}

} // namespace

std::string PasswordHash::hash(std::string_view password)
{
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("memória insuficiente para calcular o hash da senha");
    return out;
}

bool PasswordHash::verify(const std::string& encoded, std::string_view password)
{
    ensureSodium();
    return crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size()) == 0;
}

void PasswordHash::burn(std::string_view password)
{
    static const std::string dummy = hash("qrv-dummy-password");
    (void)verify(dummy, password);
}

std::string PasswordHash::newToken()
{
    ensureSodium();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return toHex(bytes, sizeof bytes);
}

std::string PasswordHash::tokenHash(std::string_view token)
{
    return hex(tokenDigest(token));
}

PasswordHash::TokenDigest PasswordHash::tokenDigest(std::string_view token)
{
    ensureSodium();
    static_assert(std::tuple_size_v<TokenDigest> == crypto_generichash_BYTES);
    TokenDigest digest;
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return digest;
}

std::string PasswordHash::hex(const TokenDigest& digest)
{
    return toHex(digest.data(), digest.size());
}

} // namespace qrv::server
