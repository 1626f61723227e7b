#include "wire.h"

#include "json_out.h"
#include "wire_codes.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <limits>
#include <optional>

namespace qrv::rpc::wire {
namespace {

using core::Value;

// Iterative parsing: a body of a million nested brackets cannot exhaust the stack. Invalid UTF-8 is
// refused, so every text reaches QString intact.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
constexpr std::size_t kMaxDepth = 64;

QString fromUtf8(const char* s, std::size_t n)
{
    return QString::fromUtf8(s, static_cast<qsizetype>(n));
}

std::string_view trimToValue(std::string_view raw)
{
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '\r' ||
                            raw.front() == '\n' || raw.front() == ':'))
        raw.remove_prefix(1);
    return raw;
}

// Base of the SAX readers below: a stack of open containers and the key last read at each depth, with
// offsets into the body so that chosen sub-trees (packets, params, ids) are taken as raw text.
template <class Derived> class Sax : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Derived> {
public:
    Sax(std::string_view body, rapidjson::MemoryStream& is) : m_body(body), m_is(is) {}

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
    rapidjson::MemoryStream& m_is;
    std::vector<char> m_stack;
    std::vector<std::string> m_keys{std::string()};
    std::size_t m_keyEnd = 0;
    int m_errorCode = 0;
    QString m_errorText;
};

// One {"vt":..,"v":..,"byref":..} object being read.
struct PendingValue {
    enum class Kind { Absent, Null, String, Integer, Real, Bool, Object, Array };
    std::string vt;
    bool hasVt = false;
    Kind kind = Kind::Absent;
    std::string text;
    std::int64_t integer = 0;
    double real = 0;
    bool flag = false;
    std::size_t start = 0, end = 0;
    bool byRef = false;
    bool byRefBad = false;

    // Builds the value, or gives the reason it is malformed.
    Value build(std::string_view body, QString& why) const
    {
        if (!hasVt) {
            why = QStringLiteral("valor sem \"vt\"");
            return {};
        }
        if (byRefBad) {
            why = QStringLiteral("\"byref\" deve ser true ou false");
            return {};
        }
        if (vt == "empty") {
            if (kind != Kind::Absent && kind != Kind::Null)
                why = QStringLiteral("valor \"empty\" não leva \"v\"");
            return {};
        }
        if (vt == "bstr") {
            if (kind != Kind::String)
                why = QStringLiteral("\"bstr\" pede um texto em \"v\"");
            return Value::text(QString::fromStdString(text), byRef);
        }
        if (vt == "date") {
            if (kind == Kind::Integer)
                return Value::date(static_cast<double>(integer));
            if (kind == Kind::Real && std::isfinite(real))
                return Value::date(real);
            why = QStringLiteral("\"date\" pede um número em \"v\"");
            return {};
        }
        if (vt == "i4") {
            if (kind == Kind::Integer && integer >= std::numeric_limits<qint32>::min() &&
                integer <= std::numeric_limits<qint32>::max())
                return Value::i4(static_cast<qint32>(integer));
            why = QStringLiteral("\"i4\" pede um inteiro de 32 bits em \"v\"");
            return {};
        }
        if (vt == "bool") {
            if (kind == Kind::Bool)
                return Value::boolean(flag);
            why = QStringLiteral("\"bool\" pede true ou false em \"v\"");
            return {};
        }
        if (vt == "packet") {
            if (kind == Kind::Object)
                return Value::packet(std::string(body.substr(start, end - start)));
            why = QStringLiteral("\"packet\" pede um objeto em \"v\"");
            return {};
        }
        why = QStringLiteral("tipo de valor desconhecido \"%1\"").arg(QString::fromStdString(vt));
        return {};
    }
};

class RequestReader : public Sax<RequestReader> {
public:
    using Sax::Sax;

    Request request;
    bool sawVersion = false;
    bool sawMethod = false;
    bool sawParams = false;
    std::size_t paramsStart = 0;

    // Depth 1: the request object; 2: params array; 3: a value object; 4 and deeper: a packet.
    bool StartObject()
    {
        const std::size_t d = depth();
        if (d == 0)
            return push('o');
        if (d == 1 && isMember(key(1)))
            return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"%1\" não pode ser um objeto.")
                                             .arg(QString::fromStdString(key(1))));
        if (d == 2 && key(1) == "params") {
            m_value = PendingValue{};
            return push('v');
        }
        if (d == 3 && key(3) == "v") {
            m_value.kind = PendingValue::Kind::Object;
            m_value.start = pos();
        }
        return push('o');
    }
    bool EndObject(rapidjson::SizeType)
    {
        pop();
        const std::size_t d = depth();
        if (d == 3 && key(3) == "v")
            m_value.end = pos() + 1;
        if (d == 2 && key(1) == "params") {
            QString why;
            Value v = m_value.build(body(), why);
            if (!why.isEmpty())
                return fail(kInvalidParams, QStringLiteral("Parâmetro %1 inválido: %2.")
                                                .arg(request.params.size() + 1)
                                                .arg(why));
            request.params.push_back(std::move(v));
        }
        return true;
    }
    bool StartArray()
    {
        const std::size_t d = depth();
        if (d == 0)
            return fail(kInvalidRequest,
                        QStringLiteral("Requisição inválida: uma lista no lugar da requisição."));
        if (d == 1 && key(1) == "params") {
            sawParams = true;
            paramsStart = pos();
        } else if (d == 1 && isMember(key(1))) {
            return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"%1\" não pode ser uma lista.")
                                             .arg(QString::fromStdString(key(1))));
        } else if (d == 2 && key(1) == "params") {
            return notAValue();
        } else if (d == 3 && key(3) == "v") {
            m_value.kind = PendingValue::Kind::Array;
        }
        return push('a');
    }
    bool EndArray(rapidjson::SizeType)
    {
        pop();
        if (depth() == 1 && key(1) == "params")
            request.rawParams.assign(body().substr(paramsStart, pos() + 1 - paramsStart));
        return true;
    }

    bool Null() { return scalar(PendingValue::Kind::Null); }
    bool Bool(bool b)
    {
        if (depth() == 3) {
            if (key(3) == "byref") {
                m_value.byRef = b;
                return true;
            }
            m_value.flag = b;
        }
        return scalar(PendingValue::Kind::Bool);
    }
    bool Int(int i) { return integer(i); }
    bool Uint(unsigned u) { return integer(u); }
    bool Int64(std::int64_t i) { return integer(i); }
    bool Uint64(std::uint64_t u)
    {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Double(static_cast<double>(u));
        return integer(static_cast<std::int64_t>(u));
    }
    bool Double(double d)
    {
        if (depth() == 3)
            m_value.real = d;
        return scalar(PendingValue::Kind::Real);
    }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        const std::size_t d = depth();
        if (d == 1) {
            if (key(1) == "jsonrpc") {
                if (std::string_view(s, n) != "2.0")
                    return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"jsonrpc\" deve ser \"2.0\"."));
                sawVersion = true;
                return true;
            }
            if (key(1) == "method") {
                request.method.assign(s, n);
                sawMethod = true;
                return true;
            }
        }
        if (d == 3) {
            if (key(3) == "vt") {
                m_value.vt.assign(s, n);
                m_value.hasVt = true;
                return true;
            }
            if (key(3) == "v")
                m_value.text.assign(s, n);
        }
        return scalar(PendingValue::Kind::String);
    }

private:
    // Members of a request; any other member is ignored.
    static bool isMember(const std::string& k)
    {
        return k == "jsonrpc" || k == "id" || k == "method" || k == "params";
    }
    bool integer(std::int64_t i)
    {
        if (depth() == 3)
            m_value.integer = i;
        return scalar(PendingValue::Kind::Integer);
    }
    bool notAValue()
    {
        return fail(kInvalidParams, QStringLiteral("Parâmetro %1 inválido: não é um valor.")
                                        .arg(request.params.size() + 1));
    }
    bool scalar(PendingValue::Kind kind)
    {
        const std::size_t d = depth();
        if (d == 1) {
            const std::string& k = key(1);
            if (k == "id") {
                if (kind == PendingValue::Kind::Bool)
                    return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"id\" deve ser número ou texto."));
                request.id.assign(rawScalar());
            } else if (k == "jsonrpc" || k == "method") {
                return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"%1\" deve ser um texto.")
                                                 .arg(QString::fromStdString(k)));
            } else if (k == "params") {
                return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"params\" deve ser uma lista."));
            }
            return true;
        }
        if (d == 2 && key(1) == "params")
            return notAValue();
        if (d == 3) {
            if (key(3) == "v")
                m_value.kind = kind;
            else if (key(3) == "byref")
                m_value.byRefBad = true;
            else if (key(3) == "vt")
                return fail(kInvalidParams, QStringLiteral("Parâmetro %1 inválido: \"vt\" deve ser um texto.")
                                                .arg(request.params.size() + 1));
        }
        return true;
    }

    PendingValue m_value;
};

// {"vt":..} on its own (decodeValue): the same rules as a parameter.
class ValueOnlyReader : public Sax<ValueOnlyReader> {
public:
    using Sax::Sax;
    PendingValue value;

    bool StartObject()
    {
        if (depth() == 1 && key(1) == "v") {
            value.kind = PendingValue::Kind::Object;
            value.start = pos();
        }
        if (depth() == 0)
            return push('v');
        return push('o');
    }
    bool EndObject(rapidjson::SizeType)
    {
        pop();
        if (depth() == 1 && key(1) == "v")
            value.end = pos() + 1;
        return true;
    }
    bool StartArray()
    {
        if (depth() == 0)
            return fail(kInvalidParams, QStringLiteral("não é um valor"));
        if (depth() == 1 && key(1) == "v")
            value.kind = PendingValue::Kind::Array;
        return push('a');
    }
    bool EndArray(rapidjson::SizeType)
    {
        pop();
        return true;
    }
    bool Null() { return scalar(PendingValue::Kind::Null); }
    bool Bool(bool b)
    {
        if (depth() == 1 && key(1) == "byref") {
            value.byRef = b;
            return true;
        }
        if (depth() == 1 && key(1) == "v")
            value.flag = b;
        return scalar(PendingValue::Kind::Bool);
    }
    bool Int(int i) { return integer(i); }
    bool Uint(unsigned u) { return integer(u); }
    bool Int64(std::int64_t i) { return integer(i); }
    bool Uint64(std::uint64_t u) { return Double(static_cast<double>(u)); }
    bool Double(double d)
    {
        if (depth() == 1 && key(1) == "v")
            value.real = d;
        return scalar(PendingValue::Kind::Real);
    }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        if (depth() == 1 && key(1) == "vt") {
            value.vt.assign(s, n);
            value.hasVt = true;
            return true;
        }
        if (depth() == 1 && key(1) == "v")
            value.text.assign(s, n);
        return scalar(PendingValue::Kind::String);
    }

private:
    bool integer(std::int64_t i)
    {
        if (depth() == 1 && key(1) == "v")
            value.integer = i;
        return scalar(PendingValue::Kind::Integer);
    }
    bool scalar(PendingValue::Kind kind)
    {
        if (depth() == 0)
            return fail(kInvalidParams, QStringLiteral("não é um valor"));
        if (depth() == 1) {
            if (key(1) == "v")
                value.kind = kind;
            else if (key(1) == "byref")
                value.byRefBad = true;
            else if (key(1) == "vt")
                return fail(kInvalidParams, QStringLiteral("\"vt\" deve ser um texto"));
        }
        return true;
    }
};

// One response object of an answer, as it is read.
struct ReadResponse {
    Response response;
    bool sawResult = false, sawError = false, sawOk = false, sawMessage = false;
    std::size_t dataStart = 0;
};

// A response, or (batch) an array of responses. Members may come in any order, with any
// whitespace; the data packet is taken as raw text.
class ResponseReader : public Sax<ResponseReader> {
public:
    ResponseReader(std::string_view body, rapidjson::MemoryStream& is, bool batch)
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
            current().dataStart = pos();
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
                std::string(body().substr(current().dataStart, pos() + 1 - current().dataStart)));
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

template <class Reader> void parse(std::string_view body, Reader& handler, rapidjson::MemoryStream& is, int code,
                                   const QString& what)
{
    rapidjson::Reader reader;
    const rapidjson::ParseResult r = reader.Parse<kParseFlags>(is, handler);
    if (r)
        return;
    if (r.Code() == rapidjson::kParseErrorTermination && handler.errorCode())
        throw WireError(handler.errorText(), handler.errorCode());
    (void)body;
    throw WireError(QStringLiteral("%1: JSON inválido na posição %2 (%3).")
                        .arg(what)
                        .arg(r.Offset())
                        .arg(QString::fromLatin1(rapidjson::GetParseError_En(r.Code()))),
                    code);
}

void writeValue(JsonWriter& w, const Value& v)
{
    w.StartObject();
    w.Key("vt");
    switch (v.type()) {
    case Value::Type::Empty:
        w.String("empty");
        break;
    case Value::Type::Text: {
        w.String("bstr");
        w.Key("v");
        writeText(w, v.asText());
        if (v.byRef()) {
            w.Key("byref");
            w.Bool(true);
        }
        break;
    }
    case Value::Type::Date:
        w.String("date");
        w.Key("v");
        w.Double(v.asDate());
        break;
    case Value::Type::I4:
        w.String("i4");
        w.Key("v");
        w.Int(v.asI4());
        break;
    case Value::Type::Bool:
        w.String("bool");
        w.Key("v");
        w.Bool(v.asBool());
        break;
    case Value::Type::Packet: {
        w.String("packet");
        w.Key("v");
        const std::string& json = v.packetJson();
        w.RawValue(json.data(), json.size(), rapidjson::kObjectType);
        break;
    }
    }
    w.EndObject();
}

} // namespace

std::string encodeValue(const Value& v)
{
    std::string out;
    StringOut os(out);
    JsonWriter w(os);
    writeValue(w, v);
    return out;
}

Value decodeValue(std::string_view json)
{
    rapidjson::MemoryStream is(json.data(), json.size());
    ValueOnlyReader reader(json, is);
    parse(json, reader, is, kInvalidParams, QStringLiteral("Valor malformado"));
    QString why;
    Value v = reader.value.build(json, why);
    if (!why.isEmpty())
        throw WireError(QStringLiteral("Valor malformado: %1.").arg(why), kInvalidParams);
    return v;
}

std::string encodeRequest(qint64 id, std::string_view method, const std::vector<Value>& params)
{
    std::string out;
    appendRequest(out, id, method, params);
    return out;
}

void appendRequest(std::string& out, qint64 id, std::string_view method, const std::vector<Value>& params)
{
    std::size_t reserve = out.size() + 64 + method.size();
    for (const Value& p : params)
        reserve += p.type() == Value::Type::Packet ? p.packetJson().size() + 32 : 48;
    out.reserve(reserve);
    StringOut os(out);
    JsonWriter w(os);
    w.StartObject();
    w.Key("jsonrpc");
    w.String("2.0");
    w.Key("id");
    w.Int64(id);
    w.Key("method");
    w.String(method.data(), static_cast<rapidjson::SizeType>(method.size()));
    w.Key("params");
    w.StartArray();
    for (const Value& p : params)
        writeValue(w, p);
    w.EndArray();
    w.EndObject();
}

Request decodeRequest(std::string_view body)
{
    rapidjson::MemoryStream is(body.data(), body.size());
    RequestReader reader(body, is);
    parse(body, reader, is, kParseError, QStringLiteral("Requisição malformada"));
    if (reader.depth() != 0)
        throw WireError(QStringLiteral("Requisição inválida: não é um objeto JSON-RPC."), kInvalidRequest);
    if (!reader.sawVersion)
        throw WireError(QStringLiteral("Requisição inválida: falta \"jsonrpc\":\"2.0\"."), kInvalidRequest);
    if (!reader.sawMethod)
        throw WireError(QStringLiteral("Requisição inválida: falta \"method\"."), kInvalidRequest);
    if (reader.request.id.empty())
        throw WireError(QStringLiteral("Requisição inválida: falta \"id\" (notificações não são aceitas)."),
                        kInvalidRequest);
    if (!reader.sawParams)
        reader.request.rawParams = "[]";
    return std::move(reader.request);
}

std::size_t EncodedResponse::size() const
{
    return head.size() + (packet.type() == Value::Type::Packet ? packet.packetJson().size() : 0) + tail.size();
}

std::string EncodedResponse::joined() const
{
    std::string out;
    out.reserve(size());
    out += head;
    if (packet.type() == Value::Type::Packet)
        out += packet.packetJson();
    out += tail;
    return out;
}

EncodedResponse encodeResult(std::string_view idJson, const Result& result)
{
    EncodedResponse r;
    r.head = "{\"jsonrpc\":\"2.0\",\"id\":";
    r.head += idJson.empty() ? std::string_view("null") : idJson;
    if (!result.ok) {
        r.head += ",\"result\":{\"ok\":false,\"error\":";
        StringOut os(r.head);
        JsonWriter w(os);
        writeText(w, result.error);
        r.head += "}}";
        return r;
    }
    if (result.data.type() == Value::Type::Packet) {
        r.head += ",\"result\":{\"ok\":true,\"data\":";
        r.packet = result.data;
        r.tail = "}}";
    } else {
        r.head += ",\"result\":{\"ok\":true,\"data\":null}}";
    }
    return r;
}

std::string encodeError(std::string_view idJson, int code, const QString& message)
{
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
    out += idJson.empty() ? std::string_view("null") : idJson;
    out += ",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":";
    StringOut os(out);
    JsonWriter w(os);
    writeText(w, message);
    out += "}}";
    return out;
}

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
    // Skips one value; false when the text ends first.
    bool skipValue()
    {
        skipSpace();
        std::size_t depth = 0;
        do {
            if (done())
                return false;
            const char c = m_t[m_i++];
            if (c == '"') {
                while (!done() && peek() != '"')
                    m_i += peek() == '\\' ? 2 : 1;
                if (done())
                    return false;
                ++m_i;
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

// Packets smaller than this are read through with the rest of the answer.
constexpr std::size_t kReadThroughUpTo = 64 * 1024;

Response decodeResponseReadThrough(std::string_view body)
{
    rapidjson::MemoryStream is(body.data(), body.size());
    ResponseReader reader(body, is, false);
    parse(body, reader, is, kParseError, QStringLiteral("Resposta malformada do servidor de aplicação"));
    if (reader.answers.size() != 1)
        throw WireError(QStringLiteral("Resposta malformada do servidor de aplicação: falta o resultado."),
                        kParseError);
    return finished(std::move(reader.answers.front()));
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

Response decodeResponse(std::string_view body, std::size_t readThroughUpTo)
{
    const auto data = findResultData(body);
    if (!data || data->second - data->first <= readThroughUpTo)
        return decodeResponseReadThrough(body);
    // The answer without its packet is read in full; the packet is handed on as it is, checked
    // in full where it is loaded.
    std::string envelope;
    envelope.reserve(body.size() - (data->second - data->first) + 2);
    envelope.append(body.substr(0, data->first)).append("{}").append(body.substr(data->second));
    Response r = decodeResponseReadThrough(envelope);
    if (r.result.data.type() == Value::Type::Packet)
        r.result.data = Value::packet(std::string(body.substr(data->first, data->second - data->first)));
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
    rapidjson::MemoryStream is(body.data(), body.size());
    ResponseReader reader(body, is, true);
    parse(body, reader, is, kParseError, QStringLiteral("Resposta malformada do servidor de aplicação"));
    if (reader.answers.empty())
        throw WireError(QStringLiteral("Resposta malformada do servidor de aplicação: falta o resultado."),
                        kParseError);
    std::vector<Response> out;
    out.reserve(reader.answers.size());
    for (ReadResponse& read : reader.answers)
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
