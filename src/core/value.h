#pragma once
#include "core_export.h"

#include <QString>
#include <memory>
#include <string>

namespace qrv::core {

// An automation value: an argument or result of a call by name on the application server.
// Wire form (see rpc/wire.h): {"vt":"empty"} {"vt":"bstr","v":"..","byref":true} {"vt":"date","v":46000.5}
// {"vt":"i4","v":7} {"vt":"bool","v":true} {"vt":"packet","v":{...}}
class QRV_CORE_EXPORT Value {
public:
    enum class Type { Empty, Text, Date, I4, Bool, Packet };

    Value() = default;
    static Value text(const QString& s, bool byRef = false);
    static Value date(double oleDate);
    static Value i4(qint32 v);
    static Value boolean(bool v);
    // A data packet or change set, held as its JSON text (the packet encoding of packet_json.h).
    static Value packet(std::string json);

    Type type() const { return m_type; }
    bool isEmpty() const { return m_type == Type::Empty; }
    bool byRef() const { return m_byRef; }

    // Each accessor throws DataSetError when the value is of another type.
    const QString& asText() const;
    double asDate() const;
    qint32 asI4() const;
    bool asBool() const;
    const std::string& packetJson() const;

    bool operator==(const Value& o) const;

private:
    Type m_type = Type::Empty;
    bool m_byRef = false;
    QString m_text;
    double m_number = 0; // date, i4 and bool share it
    std::shared_ptr<const std::string> m_packet;
};

} // namespace qrv::core
