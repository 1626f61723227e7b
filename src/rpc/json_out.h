#pragma once
#include <QString>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// Whether one of the eight bytes of word is one JSON escapes: a control character, '"' or '\\' (the
// bit tricks never miss one).
inline bool anyJsonEscaped(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const std::uint64_t quote = word ^ (kOnes * '"'), backslash = word ^ (kOnes * '\\');
    return (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
            ((backslash - kOnes) & ~backslash)) &
           kHigh;
}

// Appends utf8 as a JSON string exactly as JsonWriter::String writes it ('"', '\\' and the control
// characters escaped: \b \t \n \f \r by name, the others as \u00XX; every other byte as it is),
// the runs between escapes copied whole: the writer puts one byte at a time, the most of the time
// of writing a large packet.
inline void appendJsonString(std::string& out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Eight bytes at a time while none needs escaping: the common case.
        if (i + 8 <= utf8.size()) {
            std::uint64_t word;
            std::memcpy(&word, utf8.data() + i, 8);
            if (!anyJsonEscaped(word)) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(utf8[i++]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.data() + run, i - 1 - run);
        run = i;
        out += '\\';
        switch (c) {
        case '"':
        case '\\':
            out += static_cast<char>(c);
            break;
        case '\b':
            out += 'b';
            break;
        case '\t':
            out += 't';
            break;
        case '\n':
            out += 'n';
            break;
        case '\f':
            out += 'f';
            break;
        case '\r':
            out += 'r';
            break;
        default:
            out += "u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(utf8.data() + run, utf8.size() - run);
    out += '"';
}

inline void writeText(JsonWriter& w, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

} // namespace qrv::rpc
