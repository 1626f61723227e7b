#pragma once
#include "core_export.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <string_view>
#include <vector>

namespace qrv::core {

enum class FieldType { String, DateTime, Integer, Float };

// Wire names: "string", "datetime", "integer", "float".
QRV_CORE_EXPORT QString fieldTypeName(FieldType t);
QRV_CORE_EXPORT std::optional<FieldType> fieldTypeFromName(std::string_view name);

struct QRV_CORE_EXPORT FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters, for String only
    bool operator==(const FieldDef&) const = default;
};

// A cell value: a null QVariant is an empty value; otherwise QString (String), QDateTime (DateTime),
// qint32 (Integer) or double (Float).
using CellValue = QVariant;

// A general-purpose, row-wise data packet: field definitions and rows. Used where packets are small
// or built by hand (tests, the server's readers); the client data set decodes packets straight into
// its own column storage instead (ClientDataSet::setDataJson).
struct QRV_CORE_EXPORT Packet {
    std::vector<FieldDef> fields;
    std::vector<std::vector<CellValue>> rows;

    int fieldIndex(const QString& name) const; // -1 when absent
};

} // namespace qrv::core
