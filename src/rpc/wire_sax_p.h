#pragma once
// The SAX reading both wire files share: a RapidJSON reader base that keeps the open containers and
// the key at each depth, with offsets into the body, and the parse call that turns a failure into
// WireError. Private to src/rpc.
#include "wire.h"

#include "core/utf8.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <string>
#include <string_view>
#include <vector>

namespace qrv::rpc::wire::detail {

using core::Value;

// Iterative parsing: a body of a million nested brackets cannot exhaust the stack. Invalid UTF-8 is
// refused, so every text reaches QString intact.
inline constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
inline constexpr std::size_t kMaxDepth = 64;

inline QString fromUtf8(const char* s, std::size_t n)
{
    return QString::fromUtf8(s, static_cast<qsizetype>(n));
}

inline std::string_view trimToValue(std::string_view raw)
{
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '\r' ||
                            raw.front() == '\n' || raw.front() == ':'))
        raw.remove_prefix(1);
    return raw;
}

// Base of the SAX readers below: a stack of open containers and the key last read at each depth, with
// offsets into the body so that chosen sub-trees (packets, params, ids) are taken as raw text.
// Stream is the RapidJSON stream reading body (or, read in place, a copy of it); offsets are the same.
template <class Derived, class Stream = rapidjson::MemoryStream>
class Sax : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Derived> {
public:
    Sax(std::string_view body, Stream& is) : m_body(body), m_is(is) {}

    std::size_t depth() const { return m_stack.size(); }
    const std::string& key(std::size_t level) const { return m_keys[level]; }
    std::size_t pos() const { return m_is.Tell(); }
    std::string_view body() const { return m_body; }

    bool fail(int code, const QString& text)
    {
        m_errorCode = code;
        m_errorText = text;
        return false;
    }
    int errorCode() const { return m_errorCode; }
    const QString& errorText() const { return m_errorText; }

    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        m_keys[depth()].assign(s, n);
        m_keyEnd = pos();
        return true;
    }
    // The raw JSON of the scalar just read as a member value.
    std::string_view rawScalar() const { return trimToValue(m_body.substr(m_keyEnd, pos() - m_keyEnd)); }

protected:
    bool push(char kind)
    {
        if (m_stack.size() >= kMaxDepth)
            return fail(kParseError, QStringLiteral("Requisição malformada: aninhamento profundo demais."));
        m_stack.push_back(kind);
        m_keys.resize(m_stack.size() + 1);
        m_keys[m_stack.size()].clear();
        return true;
    }
    void pop() { m_stack.pop_back(); }

private:
    std::string_view m_body;
    Stream& m_is;
    std::vector<char> m_stack;
    std::vector<std::string> m_keys{std::string()};
    std::size_t m_keyEnd = 0;
    int m_errorCode = 0;
    QString m_errorText;
};

// One {"vt":..,"v":..,"byref":..} object being read.

// Reads body (is streams it) with kParseFlags. A body that is valid UTF-8 as a whole holds no string
// with invalid UTF-8, so it is read without RapidJSON's check of each character (most of the time of
// reading a packet); any other body is read with the check, for the same error at the same offset.
template <unsigned Flags = kParseFlags, class Stream, class Handler>
rapidjson::ParseResult parseCheckingUtf8(std::string_view body, Stream& is, Handler& handler)
{
    rapidjson::Reader reader;
    if (core::validUtf8(body))
        return reader.Parse<Flags & ~rapidjson::kParseValidateEncodingFlag>(is, handler);
    return reader.Parse<Flags>(is, handler);
}

// For a handler whose every StartObject/StartArray goes through Sax::push (refused past kMaxDepth):
// RapidJSON's recursive parser then nests at most kMaxDepth calls deep, and is markedly faster than
// the iterative one.
inline constexpr unsigned kBoundedDepthParseFlags = kParseFlags & ~rapidjson::kParseIterativeFlag;

template <unsigned Flags = kParseFlags, class Stream, class Reader>
void parse(std::string_view body, Reader& handler, Stream& is, int code, const QString& what)
{
    const rapidjson::ParseResult r = parseCheckingUtf8<Flags>(body, is, handler);
    if (r)
        return;
    if (r.Code() == rapidjson::kParseErrorTermination && handler.errorCode())
        throw WireError(handler.errorText(), handler.errorCode());
    throw WireError(QStringLiteral("%1: JSON inválido na posição %2 (%3).")
                        .arg(what)
                        .arg(r.Offset())
                        .arg(QString::fromLatin1(rapidjson::GetParseError_En(r.Code()))),
                    code);
}

} // namespace qrv::rpc::wire::detail
