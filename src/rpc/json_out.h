#pragma once
#include <QString>
#include <rapidjson/writer.h>

#include <string>

namespace qrv::rpc {

// RapidJSON output straight into a std::string.
class StringOut {
public:
    using Ch = char;
    explicit StringOut(std::string& s) : m_s(s) {}
    void Put(char c) { m_s.push_back(c); }
    void Flush() {}
    std::string& str() { return m_s; }

private:
    std::string& m_s;
};

using JsonWriter = rapidjson::Writer<StringOut>;

inline void writeText(JsonWriter& w, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

} // namespace qrv::rpc
