/*
 * Translates field types to and from their wire names and finds a packet's column by name. The two
 * translations must list the same words, or a type that was written could not be read back.
 */
#include "packet.h"

namespace qrv::core {

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::String:
        return QStringLiteral("string");
    case FieldType::DateTime:
        return QStringLiteral("datetime");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Float:
        return QStringLiteral("float");
    }
    return {};
}

std::optional<FieldType> fieldTypeFromName(std::string_view name)
{
    if (name == "string")
        return FieldType::String;
    if (name == "datetime")
        return FieldType::DateTime;
    if (name == "integer")
        return FieldType::Integer;
    if (name == "float")
        return FieldType::Float;
    // Names are matched exactly, so "String" or an empty name is unknown.
    return std::nullopt;
}

int Packet::fieldIndex(const QString& name) const
{
    // The comparison is case-sensitive, and the first match wins if a name occurs twice.
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace qrv::core
