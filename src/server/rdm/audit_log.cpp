/*
 * Turns one applied change into one INSERT on the connection it is given, so the audit row belongs
 * to whatever transaction is open there. toJson renders the key and both sets of values, and write
 * binds the results as parameters.
 */
#include "server/rdm/audit_log.h"

#include "rpc/json_out.h"

#include <QDateTime>

namespace qrv::server {

std::string AuditLog::toJson(const Values& values)
{
    std::string out;
    rpc::StringOut os(out);
    rpc::JsonWriter w(os);
    w.StartObject();
    for (const auto& [name, value] : values) {
        w.Key(name);
        // The length is passed along, so a zero byte inside a value does not cut it short.
        if (value)
            w.String(value->data(), static_cast<rapidjson::SizeType>(value->size()));
        else
            w.Null();
    }
    w.EndObject();
    return out;
}

void AuditLog::write(DbConnection& db, const QString& operatorCode, const char* table, char kind,
                     const Values& key, const Values& oldValues, const Values& newValues)
{
    // These texts are named locals because the parameters below are only views of them; they must
    // live until exec returns.
    const std::string when =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    const std::string op = operatorCode.toStdString();
    const std::string kindText(1, kind);
    const std::string keyJson = toJson(key);
    const std::string oldJson = toJson(oldValues);
    const std::string newJson = toJson(newValues);
    // A column missing from the key and one without a value both give a null parameter.
    const auto keyPart = [&key](std::string_view name) -> DbParam {
        for (const auto& [n, v] : key)
            if (name == n && v)
                return std::string_view(*v);
        return {};
    };
    // The order is that of $1 to $9. An empty side, the old values of an insert or the new ones of
    // a delete, is stored as null and not as "{}".
    const DbParam p[] = {std::string_view(when),
                         std::string_view(op),
                         std::string_view(table),
                         std::string_view(kindText),
                         std::string_view(keyJson),
                         oldValues.empty() ? DbParam{} : DbParam{std::string_view(oldJson)},
                         newValues.empty() ? DbParam{} : DbParam{std::string_view(newJson)},
                         keyPart("CDEMPRESA"),
                         keyPart("CDCAND")};
    db.exec("INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMTABELA, TPOPERACAO, DSCHAVE, DSVALORANTIGO, "
            "DSVALORNOVO,"
            " CDEMPRESA, CDCAND) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
            p);
}

} // namespace qrv::server
