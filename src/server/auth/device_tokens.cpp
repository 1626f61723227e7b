#include "server/auth/device_tokens.h"

#include "server/auth/password_hash.h"

#include <ctime>

namespace qrv::server {
namespace {

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A device token is what PasswordHash::newToken makes: 64 hexadecimal digits.
bool wellFormed(std::string_view device)
{
    if (device.size() != 64)
        return false;
    for (char c : device)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

std::string DeviceTokens::schemaScript()
{
    return R"SQL(
CREATE TABLE DISPOSITIVO (
    DSTOKENHASH VARCHAR(64) NOT NULL PRIMARY KEY,
    CDOPERADOR VARCHAR(12) NOT NULL,
    NREXPIRA BIGINT NOT NULL
);
CREATE INDEX DISPOSITIVO_OPERADOR ON DISPOSITIVO (CDOPERADOR, NREXPIRA);
)SQL";
}

std::string DeviceTokens::known(DbConnection& db, std::string_view operatorCode,
                                std::string_view device) const
{
    if (!wellFormed(device))
        return {};
    const std::string hash = PasswordHash::tokenHash(device);
    const DbParam p[] = {std::string_view(hash), operatorCode, nowSeconds()};
    return db.exists(
               "SELECT 1 FROM DISPOSITIVO WHERE DSTOKENHASH = $1 AND CDOPERADOR = $2 AND NREXPIRA >= $3", p)
               ? hash
               : std::string();
}

std::string DeviceTokens::grant(DbConnection& db, std::string_view operatorCode, std::string_view presented,
                                const std::string& knownHash) const
{
    const std::int64_t now = nowSeconds();
    const std::int64_t until = now + m_lifetime.count();
    Transaction tx(db, true);
    std::string device(presented);
    if (!knownHash.empty()) {
        const DbParam renew[] = {until, std::string_view(knownHash)};
        db.exec("UPDATE DISPOSITIVO SET NREXPIRA = $1 WHERE DSTOKENHASH = $2", renew);
    } else {
        device = PasswordHash::newToken();
        const std::string hash = PasswordHash::tokenHash(device);
        const DbParam add[] = {std::string_view(hash), operatorCode, until};
        db.exec("INSERT INTO DISPOSITIVO (DSTOKENHASH, CDOPERADOR, NREXPIRA) VALUES ($1, $2, $3)", add);
        // Bounded per operator: the expired and the oldest beyond the quota go.
        const DbParam trim[] = {operatorCode, now, std::int64_t(kPerOperator)};
        db.exec("DELETE FROM DISPOSITIVO WHERE CDOPERADOR = $1 AND (NREXPIRA < $2 OR DSTOKENHASH NOT IN ("
                "SELECT DSTOKENHASH FROM DISPOSITIVO WHERE CDOPERADOR = $1 ORDER BY NREXPIRA DESC LIMIT $3))",
                trim);
    }
    tx.commit();
    return device;
}

} // namespace qrv::server
