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

// Whether a text has a byte JSON escapes, by words: the two ends of a short text overlap, a long
// text's last word overlaps the one before it.
inline bool anyJsonEscaped(std::string_view s)
{
    const char* p = s.data();
    const std::size_t n = s.size();
    const auto word = [p](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (anyJsonEscaped(word(i)))
                return true;
        return n % 8 != 0 && anyJsonEscaped(word(n - 8));
    }
    if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        return anyJsonEscaped(head | static_cast<std::uint64_t>(tail) << 32);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
    }
    return false;
}

// Appends utf8 as a JSON string exactly as JsonWriter::String writes it ('"', '\\' and the control
// characters escaped: \b \t \n \f \r by name, the others as \u00XX; every other byte as it is).
// The writer puts one byte at a time, the most of the time of writing a large packet; here a text
// with nothing to escape (nearly all) is checked by words and copied whole.
inline void appendJsonString(std::string& out, std::string_view utf8)
{
    out += '"';
    if (!anyJsonEscaped(utf8)) {
        out.append(utf8);
        out += '"';
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.data() + run, i - run);
        run = i + 1;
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

// The same bytes as w.String, written whole (a filter's list of codes runs to megabytes).
inline void writeText(JsonWriter& w, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    std::string quoted;
    quoted.reserve(static_cast<std::size_t>(utf8.size()) + 2);
    appendJsonString(quoted, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    w.RawValue(quoted.data(), quoted.size(), rapidjson::kStringType);
}

} // namespace qrv::rpc
