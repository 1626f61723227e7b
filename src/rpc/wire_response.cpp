// Reading answers: single responses (large packets handed on unread), batches, and the splitting of
// a batch request into its members.
#include "wire.h"

#include "wire_codes.h"
#include "wire_sax_p.h"

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qrv::rpc::wire {
namespace {

using core::Value;
using namespace detail;

struct ReadResponse {
    Response response;
    bool sawResult = false, sawError = false, sawOk = false, sawMessage = false;
    std::size_t dataStart = 0;
};

// RapidJSON's in-place stream under a type of its own: RapidJSON then reads strings and numbers
// through this stream itself rather than through a local copy, so that the reader's offsets (Tell)
// are right inside Key, String and the number handlers.
struct InPlaceStream : rapidjson::InsituStringStream {
    using rapidjson::InsituStringStream::GenericInsituStringStream;
};

// A response, or (batch) an array of responses. Members may come in any order, with any
// whitespace; the data packet is taken as raw text.
class ResponseReader : public Sax<ResponseReader, InPlaceStream> {
public:
    ResponseReader(std::string_view body, InPlaceStream& is, bool batch)
        : Sax(body, is), m_base(batch ? 1 : 0)
    {
    }

    std::vector<ReadResponse> answers;

    // Depth base+1: a response's members; base+2: the result or error object; deeper: the data.
    bool StartObject()
    {
        const std::size_t d = depth();
        if (d == m_base) {
            answers.emplace_back();
        } else if (d == m_base + 1) {
            if (key(d) == "result")
                current().sawResult = true;
            else if (key(d) == "error")
                current().sawError = true;
        } else if (d == m_base + 2 && inData()) {
            current().dataStart = pos() - 1; // read recursively: called after the '{' is taken
        } else if (d < m_base) {
            return notAResponse();
        }
        return push('o');
    }
    bool EndObject(rapidjson::SizeType)
    {
        pop();
        if (depth() == m_base + 2 && inData())
            current().response.result.data = Value::packet(
                std::string(body().substr(current().dataStart, pos() - current().dataStart))); // after '}'
        return true;
    }
    bool StartArray()
    {
        const std::size_t d = depth();
        if (d < m_base + 1 && !(d == 0 && m_base == 1))
            return notAResponse();
        if (d == m_base + 2 && inData())
            return fail(kParseError, QStringLiteral("\"data\" deve ser um objeto"));
        return push('a');
    }
    bool EndArray(rapidjson::SizeType)
    {
        pop();
        return true;
    }
    bool Null() { return scalar(); }
    bool Bool(bool b)
    {
        if (depth() == m_base + 2 && in("result", "ok")) {
            current().response.result.ok = b;
            current().sawOk = true;
        }
        return scalar();
    }
    bool Int(int i) { return integer(i); }
    bool Uint(unsigned u) { return integer(static_cast<std::int64_t>(u)); }
    bool Int64(std::int64_t i) { return integer(i); }
    bool Uint64(std::uint64_t) { return scalar(); }
    bool Double(double) { return scalar(); }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        if (depth() == m_base + 2 && in("result", "error")) {
            current().response.result.error = fromUtf8(s, n);
        } else if (depth() == m_base + 2 && in("error", "message")) {
            current().response.errorMessage = fromUtf8(s, n);
            current().sawMessage = true;
        }
        return scalar();
    }

private:
    ReadResponse& current() { return answers.back(); }
    bool in(std::string_view outer, std::string_view inner) const
    {
        return key(m_base + 1) == outer && key(m_base + 2) == inner;
    }
    bool inData() const { return in("result", "data"); }
    bool notAResponse() { return fail(kParseError, QStringLiteral("a resposta não é um objeto JSON-RPC")); }
    bool integer(std::int64_t i)
    {
        if (depth() == m_base + 2 && in("error", "code")) {
            current().response.errorCode = static_cast<int>(i);
            return true;
        }
        return scalar();
    }
    // Scalars: a response's id is kept as its JSON text; one outside any response is refused.
    bool scalar()
    {
        const std::size_t d = depth();
        if (d < m_base + 1)
            return d == 0 && m_base == 0 ? true : notAResponse();
        if (d == m_base + 1 && key(d) == "id")
            current().response.id.assign(rawScalar());
        return true;
    }

    std::size_t m_base;
};

// Offsets of the elements of a top-level array; an element that is not an object is left empty.
class BatchSplitter : public Sax<BatchSplitter> {
public:
    using Sax::Sax;
    std::vector<std::string_view> members;

    bool StartObject()
    {
        if (depth() == 0)
            return fail(kInvalidRequest, QStringLiteral("Requisição inválida: o lote não é uma lista."));
        if (depth() == 1)
            m_start = pos();
        return push('o');
    }
    bool EndObject(rapidjson::SizeType)
    {
        pop();
        if (depth() == 1)
            members.push_back(body().substr(m_start, pos() + 1 - m_start));
        return true;
    }
    bool StartArray()
    {
        if (depth() == 1)
            members.emplace_back();
        return push('a');
    }
    bool EndArray(rapidjson::SizeType)
    {
        pop();
        return true;
    }
    bool Null() { return scalar(); }
    bool Bool(bool) { return scalar(); }
    bool Int(int) { return scalar(); }
    bool Uint(unsigned) { return scalar(); }
    bool Int64(std::int64_t) { return scalar(); }
    bool Uint64(std::uint64_t) { return scalar(); }
    bool Double(double) { return scalar(); }
    bool String(const char*, rapidjson::SizeType, bool) { return scalar(); }

private:
    bool scalar()
    {
        if (depth() == 0)
            return fail(kInvalidRequest, QStringLiteral("Requisição inválida: o lote não é uma lista."));
        if (depth() == 1)
            members.emplace_back();
        return true;
    }

    std::size_t m_start = 0;
};

} // namespace

namespace {

Response finished(ReadResponse&& read)
{
    Response r = std::move(read.response);
    if (read.sawError) {
        r.isError = true;
        if (!read.sawMessage)
            r.errorMessage = QStringLiteral("Erro sem mensagem do servidor de aplicação.");
        return r;
    }
    if (!read.sawResult || !read.sawOk)
        throw WireError(QStringLiteral("Resposta malformada do servidor de aplicação: falta o resultado."),
                        kParseError);
    return r;
}

std::string_view leftTrimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    return s;
}

} // namespace

namespace {

// A structural scanner over JSON text: strings (with their escapes) and nesting, nothing checked.
class Scan {
public:
    explicit Scan(std::string_view text) : m_t(text) {}
    std::size_t pos() const { return m_i; }
    bool done() const { return m_i >= m_t.size(); }
    char peek() const { return done() ? '\0' : m_t[m_i]; }
    void skipSpace()
    {
        while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n'))
            ++m_i;
    }
    bool take(char c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    // A key without escapes, as written; false for anything else.
    bool plainKey(std::string_view& key)
    {
        if (!take('"'))
            return false;
        const std::size_t start = m_i;
        while (!done() && peek() != '"') {
            if (peek() == '\\')
                return false;
            ++m_i;
        }
        if (done())
            return false;
        key = m_t.substr(start, m_i++ - start);
        return take(':');
    }
    // Past the closing quote of the string whose opening quote was just taken; false when the text
    // ends first. A quote closes the string unless an odd run of backslashes comes before it (each
    // backslash escapes the one byte after it): the quotes are found with memchr, not byte by byte.
    bool skipStringRest()
    {
        const std::size_t start = m_i;
        while (m_i < m_t.size()) {
            const void* quote = std::memchr(m_t.data() + m_i, '"', m_t.size() - m_i);
            if (!quote)
                break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - m_t.data());
            std::size_t slashes = 0;
            while (at - slashes > start && m_t[at - slashes - 1] == '\\')
                ++slashes;
            m_i = at + 1;
            if (slashes % 2 == 0)
                return true;
        }
        m_i = m_t.size();
        return false;
    }
    // Skips one value; false when the text ends first.
    bool skipValue()
    {
        skipSpace();
        if (!done() && (peek() == '{' || peek() == '[')) {
            ++m_i;
            return skipNested();
        }
        std::size_t depth = 0;
        do {
            if (done())
                return false;
            const char c = m_t[m_i++];
            if (c == '"') {
                if (!skipStringRest())
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    return false;
                --depth;
            } else if (depth == 0) {
                while (!done() && std::string_view(",}] \t\r\n").find(peek()) == std::string_view::npos)
                    ++m_i;
            }
        } while (depth > 0);
        return true;
    }

private:
    // Past the end of the object or array whose opening bracket was just taken; false when the text
    // ends first. Strings as skipStringRest reads them: a backslash escapes the byte after it.
    bool skipNested()
    {
        std::size_t depth = 1;
        bool inString = false;
        bool escaped = false;
        const char* t = m_t.data();
        const std::size_t n = m_t.size();
        std::size_t i = m_i;
#ifdef __SSE2__
        while (i + 64 <= n) {
            const Masks m(t + i);
            if (m.backslash || escaped) {
                if (step(t, i, i + 64, depth, inString, escaped))
                    return true;
                continue;
            }
            // Without backslashes every quote opens or closes a string: a byte lies inside one
            // (its opening quote counted in) where an odd number of quotes comes up to it.
            const std::uint64_t inside = prefixXor(m.quote) ^ (inString ? ~std::uint64_t(0) : 0);
            const std::uint64_t opens = m.open & ~inside, closes = m.close & ~inside;
            inString = inside >> 63;
            const auto closed = static_cast<std::size_t>(std::popcount(closes));
            if (closed < depth) { // the value cannot end in this block
                depth += static_cast<std::size_t>(std::popcount(opens));
                depth -= closed;
                i += 64;
                continue;
            }
            for (std::uint64_t brackets = opens | closes; brackets; brackets &= brackets - 1) {
                const int at = std::countr_zero(brackets);
                if ((opens >> at) & 1) {
                    ++depth;
                } else if (--depth == 0) {
                    m_i = i + static_cast<std::size_t>(at) + 1;
                    return true;
                }
            }
            i += 64;
        }
#endif
        if (step(t, i, n, depth, inString, escaped))
            return true;
        m_i = n;
        return false;
    }

    // Byte by byte from i up to end (and on past it while an escape is pending): true with m_i past
    // the value when it ends there.
    bool step(const char* t, std::size_t& i, std::size_t end, std::size_t& depth, bool& inString,
              bool& escaped)
    {
        const std::size_t n = m_t.size();
        while ((i < end || escaped) && i < n) {
            const char c = t[i++];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                m_i = i;
                return true;
            }
        }
        return false;
    }

#ifdef __SSE2__
    // Where in 64 bytes the quotes, backslashes and brackets are, a bit per byte.
    struct Masks {
        explicit Masks(const char* p)
        {
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20)); // '[' -> '{', ']' -> '}'
                const auto bits = [&](__m128i eq) {
                    return std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(eq))) << (16 * k);
                };
                quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
                backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
                open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
                close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
            }
        }
        std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
    };
    // Bit i: the parity of the bits 0..i.
    static std::uint64_t prefixXor(std::uint64_t x)
    {
        for (int shift = 1; shift < 64; shift *= 2)
            x ^= x << shift;
        return x;
    }
#endif

    std::string_view m_t;
    std::size_t m_i = 0;
};

// Walks the members of the object at the scanner, calling member(key) at each value; member
// returns false to stop. False when the object is not shaped as expected.
template <class Member> bool members(Scan& s, Member member)
{
    if (!s.take('{'))
        return false;
    if (s.take('}'))
        return true;
    do {
        std::string_view key;
        if (!s.plainKey(key) || !member(key))
            return false;
    } while (s.take(','));
    return s.take('}');
}

// The answers in body, read in place from a copy of it: RapidJSON then neither copies each string
// nor checks for the end of the text at each character. Offsets (and so the raw packet and id, taken
// from body) are those of body.
std::vector<ReadResponse> readResponses(std::string_view body, bool batch)
{
    std::string copy(body);
    InPlaceStream is(copy.data());
    ResponseReader reader(body, is, batch);
    parse<kBoundedDepthParseFlags | rapidjson::kParseInsituFlag>(
        body, reader, is, kParseError, QStringLiteral("Resposta malformada do servidor de aplicação"));
    return std::move(reader.answers);
}

Response decodeResponseReadThrough(std::string_view body)
{
    std::vector<ReadResponse> answers = readResponses(body, false);
    if (answers.size() != 1)
        throw WireError(QStringLiteral("Resposta malformada do servidor de aplicação: falta o resultado."),
                        kParseError);
    return finished(std::move(answers.front()));
}

} // namespace

std::optional<std::pair<std::size_t, std::size_t>> findResultData(std::string_view body)
{
    Scan s(body);
    std::optional<std::pair<std::size_t, std::size_t>> found;
    bool twice = false;
    const auto inResult = [&](std::string_view key) {
        s.skipSpace();
        if (key != "data" || s.peek() != '{')
            return s.skipValue();
        const std::size_t start = s.pos();
        if (!s.skipValue())
            return false;
        twice = twice || found.has_value();
        found = std::pair{start, s.pos()};
        return true;
    };
    const bool shaped = members(s, [&](std::string_view key) {
        s.skipSpace();
        if (key == "result" && s.peek() == '{')
            return members(s, inResult);
        return s.skipValue();
    });
    s.skipSpace();
    if (!shaped || !s.done() || twice)
        return std::nullopt;
    return found;
}

namespace {

// Where a packet too large to be read through lies in body; none: read the body through.
std::optional<std::pair<std::size_t, std::size_t>> largePacketIn(std::string_view body,
                                                                 std::size_t readThroughUpTo)
{
    // A packet is never longer than the answer holding it: a short answer is read through unscanned.
    if (body.size() <= readThroughUpTo)
        return std::nullopt;
    const auto data = findResultData(body);
    if (!data || data->second - data->first <= readThroughUpTo)
        return std::nullopt;
    return data;
}

// The answer without its packet at [data.first, data.second), read in full; the packet is for the
// caller to hand on as it is, checked in full where it is loaded.
Response decodeEnvelope(std::string_view body, std::pair<std::size_t, std::size_t> data)
{
    std::string envelope;
    envelope.reserve(body.size() - (data.second - data.first) + 2);
    envelope.append(body.substr(0, data.first)).append("{}").append(body.substr(data.second));
    return decodeResponseReadThrough(envelope);
}

} // namespace

Response decodeResponse(std::string_view body, std::size_t readThroughUpTo)
{
    const auto data = largePacketIn(body, readThroughUpTo);
    if (!data)
        return decodeResponseReadThrough(body);
    Response r = decodeEnvelope(body, *data);
    if (r.result.data.type() == Value::Type::Packet)
        r.result.data = Value::packet(std::string(body.substr(data->first, data->second - data->first)));
    return r;
}

Response decodeResponse(std::string&& buffer, std::size_t offset, std::size_t size,
                        std::size_t readThroughUpTo)
{
    const std::string_view body = std::string_view(buffer).substr(offset, size);
    const auto data = largePacketIn(body, readThroughUpTo);
    if (!data)
        return decodeResponseReadThrough(body);
    Response r = decodeEnvelope(body, *data);
    if (r.result.data.type() == Value::Type::Packet) {
        buffer.resize(offset + data->second);
        buffer.erase(0, offset + data->first);
        r.result.data = Value::packet(std::move(buffer));
    }
    return r;
}

Response decodeResponse(std::string_view body)
{
    return decodeResponse(body, kReadThroughUpTo);
}

std::vector<Response> decodeBatchResponse(std::string_view body)
{
    if (leftTrimmed(body).starts_with('{'))
        return {decodeResponse(body)}; // the batch as a whole was refused
    std::vector<ReadResponse> answers = readResponses(body, true);
    if (answers.empty())
        throw WireError(QStringLiteral("Resposta malformada do servidor de aplicação: falta o resultado."),
                        kParseError);
    std::vector<Response> out;
    out.reserve(answers.size());
    for (ReadResponse& read : answers)
        out.push_back(finished(std::move(read)));
    return out;
}

bool isBatch(std::string_view body)
{
    return leftTrimmed(body).starts_with('[');
}

std::vector<std::string_view> splitBatch(std::string_view body)
{
    rapidjson::MemoryStream is(body.data(), body.size());
    BatchSplitter splitter(body, is);
    parse(body, splitter, is, kParseError, QStringLiteral("Requisição malformada"));
    return std::move(splitter.members);
}

} // namespace qrv::rpc::wire
