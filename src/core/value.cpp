/*
 * Builds and reads a value that carries a type tag beside its storage. The factories set the tag
 * together with the member that holds the content, and the accessors check the tag before reading
 * that member, throwing through wrongType on a mismatch. No accessor converts between types, so an
 * integer cannot be read as a date.
 */
#include "value.h"

#include "errors.h"

namespace qrv::core {

namespace {

QString typeName(Value::Type t)
{
    switch (t) {
    case Value::Type::Empty:
        return QStringLiteral("vazio");
    case Value::Type::Text:
        return QStringLiteral("texto");
    case Value::Type::Date:
        return QStringLiteral("data");
    case Value::Type::I4:
        return QStringLiteral("inteiro");
    case Value::Type::Bool:
        return QStringLiteral("lógico");
    case Value::Type::Packet:
        return QStringLiteral("pacote");
    }
    return {};
}

[[noreturn]] void wrongType(Value::Type actual, Value::Type wanted)
{
    throw DataSetError(
        QStringLiteral("Valor do tipo %1 lido como %2.").arg(typeName(actual), typeName(wanted)));
}

} // namespace

Value Value::text(const QString& s, bool byRef)
{
    Value v;
    v.m_type = Type::Text;
    v.m_text = s;
    v.m_byRef = byRef;
    return v;
}

Value Value::date(double oleDate)
{
    Value v;
    v.m_type = Type::Date;
    v.m_number = oleDate;
    return v;
}

Value Value::i4(qint32 n)
{
    Value v;
    v.m_type = Type::I4;
    // A double holds every qint32 exactly, so the cast back in asI4 loses nothing.
    v.m_number = n;
    return v;
}

Value Value::boolean(bool b)
{
    Value v;
    v.m_type = Type::Bool;
    v.m_number = b ? 1 : 0;
    return v;
}

Value Value::packet(std::string json)
{
    Value v;
    v.m_type = Type::Packet;
    // Copies of the value share this immutable string, so copying a large packet does not
    // duplicate its text.
    v.m_packet = std::make_shared<const std::string>(std::move(json));
    return v;
}

const QString& Value::asText() const
{
    if (m_type != Type::Text)
        wrongType(m_type, Type::Text);
    return m_text;
}

double Value::asDate() const
{
    if (m_type != Type::Date)
        wrongType(m_type, Type::Date);
    return m_number;
}

qint32 Value::asI4() const
{
    if (m_type != Type::I4)
        wrongType(m_type, Type::I4);
    return static_cast<qint32>(m_number);
}

bool Value::asBool() const
{
    if (m_type != Type::Bool)
        wrongType(m_type, Type::Bool);
    return m_number != 0;
}

const std::string& Value::packetJson() const
{
    if (m_type != Type::Packet)
        wrongType(m_type, Type::Packet);
    return *m_packet;
}

bool Value::operator==(const Value& o) const
{
    // The by-reference flag counts too: equal texts differ when only one is by reference.
    if (m_type != o.m_type || m_byRef != o.m_byRef)
        return false;
    switch (m_type) {
    case Type::Empty:
        return true;
    case Type::Text:
        return m_text == o.m_text;
    case Type::Date:
    case Type::I4:
    case Type::Bool:
        return m_number == o.m_number;
    case Type::Packet:
        // Copies sharing one string compare equal by pointer, which skips comparing the text;
        // separately built packets are equal only if their JSON matches byte for byte.
        return m_packet == o.m_packet || *m_packet == *o.m_packet;
    }
    return false;
}

} // namespace qrv::core
