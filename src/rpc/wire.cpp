/*
 * Turns values, requests and results into JSON text and reads values and requests back. The
 * readers are SAX handlers: they follow nesting by depth and member name, gather one value at a
 * time in a PendingValue, and build it once its members are known, so member order does not
 * matter. Packets are cut from the body by offset and written back as raw text. When the full
 * reading of a request fails, a second, smaller reader looks just for the id, so that the error
 * can be matched to its request. Text offsets and rawParams refer to the body passed in, which has
 * to outlive their use.
 */
#include "wire.h"

#include "json_out.h"
#include "wire_codes.h"
#include "wire_sax_p.h"

#include <cmath>
#include <limits>

namespace qrv::rpc::wire {
namespace {

using core::Value;
using namespace detail;

// Collects the members of one value object before they are judged, since "v" may come before "vt".
// kind records the JSON type that "v" had, and build() checks it against vt; just the field that
// belongs to that kind is meaningful.
struct PendingValue {
    enum class Kind { Absent, Null, String, Integer, Real, Bool, Object, Array };
    std::string vt;
    bool hasVt = false;
    Kind kind = Kind::Absent;
    QString text; // converted as it is read: a large text is held once in UTF-8 (the body) and once here
    std::int64_t integer = 0;
    double real = 0;
    bool flag = false;
    // Byte range of an object "v" within the body, end exclusive; used when kind is Object.
    std::size_t start = 0, end = 0;
    bool byRef = false;
    bool byRefBad = false;

    // Builds the value, or gives the reason it is malformed.
    Value build(std::string_view body, QString& why) const
    {
        // Failure is signalled by a non-empty why, not by the returned value: an empty Value is
        // also the valid result for "empty". Callers have to test why first.
        if (!hasVt) {
            why = QStringLiteral("valor sem \"vt\"");
            return {};
        }
        if (byRefBad) {
            why = QStringLiteral("\"byref\" deve ser true ou false");
            return {};
        }
        if (vt == "empty") {
            // Both a missing "v" and an explicit null are accepted here, while
            // {"vt":"empty","v":0} is refused.
            if (kind != Kind::Absent && kind != Kind::Null)
                why = QStringLiteral("valor \"empty\" não leva \"v\"");
            return {};
        }
        if (vt == "bstr") {
            if (kind != Kind::String)
                why = QStringLiteral("\"bstr\" pede um texto em \"v\"");
            // When "v" was not a string this still returns a text, but why is already set and the
            // caller drops the value. This is the one type that carries byRef on; the others
            // accept a boolean "byref" and ignore it.
            return Value::text(text, byRef);
        }
        if (vt == "date") {
            // A whole number arrives as Integer and a fraction as Real, so 46000 and 46000.5 take
            // different branches but both become a date.
            if (kind == Kind::Integer)
                return Value::date(static_cast<double>(integer));
            if (kind == Kind::Real && std::isfinite(real))
                return Value::date(real);
            why = QStringLiteral("\"date\" pede um número em \"v\"");
            return {};
        }
        if (vt == "i4") {
            // The range is tested before narrowing: 2147483647 passes, 2147483648 is refused
            // instead of wrapping to a negative number. 7.0 is refused too, because it is read as
            // Real.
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
            // Copies the packet's text as it stands in the body, spacing included. For a packet
            // from offset 50 to an end of 62, the 12 bytes 50 to 61 are taken.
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

    // Filled as the events arrive, so after a failure it holds just what came before the failing
    // point; the id may still be unread then.
    Request request;
    bool sawVersion = false;
    bool sawMethod = false;
    bool sawParams = false;
    std::size_t paramsStart = 0;

    // Depth 1: the request object; 2: params array; 3: a value object; 4 and deeper: a packet.
    bool StartObject()
    {
        // Depth is taken before the push, so it describes the container this object stands in: 0
        // for the request itself, 2 for a parameter, 3 for an object held by a value's member.
        const std::size_t d = depth();
        if (d == 0)
            return push('o');
        if (d == 1 && isMember(key(1)))
            return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"%1\" não pode ser um objeto.")
                                             .arg(QString::fromStdString(key(1))));
        if (d == 2 && key(1) == "params") {
            // Starts each parameter from nothing, so no member of the previous one carries over,
            // nor anything an ignored member nested this deep has left in m_value.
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
        // After the pop, depth and key describe the parent again, which is how the closing object
        // is recognised: parent depth 3 under "v" ends a packet, parent depth 2 under "params"
        // completes a parameter.
        pop();
        const std::size_t d = depth();
        // The added 1 takes in the closing brace, making the range half-open.
        if (d == 3 && key(3) == "v")
            m_value.end = pos() + 1;
        if (d == 2 && key(1) == "params") {
            QString why;
            Value v = m_value.build(body(), why);
            // The number in the message counts from 1: with two parameters already stored, a bad
            // third one is reported as parameter 3.
            if (!why.isEmpty())
                return fail(
                    kInvalidParams,
                    QStringLiteral("Parâmetro %1 inválido: %2.").arg(request.params.size() + 1).arg(why));
            request.params.push_back(std::move(v));
        }
        return true;
    }
    bool StartArray()
    {
        const std::size_t d = depth();
        // A batch is refused here too; this reader takes a single request.
        if (d == 0)
            return fail(kInvalidRequest,
                        QStringLiteral("Requisição inválida: uma lista no lugar da requisição."));
        // Must come before the general member test below, which would refuse the list, "params"
        // being a member itself.
        if (d == 1 && key(1) == "params") {
            sawParams = true;
            paramsStart = pos();
        } else if (d == 1 && isMember(key(1))) {
            return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"%1\" não pode ser uma lista.")
                                             .arg(QString::fromStdString(key(1))));
        } else if (d == 2 && key(1) == "params") {
            return notAValue();
        } else if (d == 3 && key(3) == "v") {
            // No value type accepts an array in "v". Its kind is noted so that build() can refuse
            // it in the terms of the "vt" given.
            m_value.kind = PendingValue::Kind::Array;
        }
        return push('a');
    }
    bool EndArray(rapidjson::SizeType)
    {
        pop();
        // A view into the body, not a copy, with both brackets included: "[" at 40 and "]" at 52
        // give 13 bytes.
        if (depth() == 1 && key(1) == "params")
            request.rawParams = body().substr(paramsStart, pos() + 1 - paramsStart);
        return true;
    }

    bool Null() { return scalar(PendingValue::Kind::Null); }
    bool Bool(bool b)
    {
        if (depth() == 3) {
            // A proper "byref" ends here. Passing it on to scalar() would mark it as bad, since
            // scalar() takes whatever reaches it under that key for a wrong type.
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
        // A number above the signed 64-bit maximum would turn negative in the cast, so it is read
        // as a real: still usable as a date, refused as an i4.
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
        // "jsonrpc" and "method" must return before scalar(), which refuses both names as being of
        // the wrong type.
        if (d == 1) {
            if (key(1) == "jsonrpc") {
                if (std::string_view(s, n) != "2.0")
                    return fail(kInvalidRequest,
                                QStringLiteral("Requisição inválida: \"jsonrpc\" deve ser \"2.0\"."));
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
            // Converts just the value's own text. Strings inside a packet lie deeper and stay in
            // the body, as the packet is copied raw.
            if (key(3) == "v")
                m_value.text = fromUtf8(s, n);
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
        return fail(kInvalidParams,
                    QStringLiteral("Parâmetro %1 inválido: não é um valor.").arg(request.params.size() + 1));
    }
    bool scalar(PendingValue::Kind kind)
    {
        const std::size_t d = depth();
        if (d == 1) {
            const std::string& k = key(1);
            // The id is kept as raw JSON so that it can be echoed unchanged: 7 stays 7 and "a"
            // keeps its quotes. A null id is stored as the text null, which is not empty, so the
            // request still counts as having an id.
            if (k == "id") {
                if (kind == PendingValue::Kind::Bool)
                    return fail(kInvalidRequest,
                                QStringLiteral("Requisição inválida: \"id\" deve ser número ou texto."));
                request.id.assign(rawScalar());
            } else if (k == "jsonrpc" || k == "method") {
                return fail(kInvalidRequest, QStringLiteral("Requisição inválida: \"%1\" deve ser um texto.")
                                                 .arg(QString::fromStdString(k)));
            } else if (k == "params") {
                return fail(kInvalidRequest,
                            QStringLiteral("Requisição inválida: \"params\" deve ser uma lista."));
            }
            return true;
        }
        // A bare 5 in the list is refused; it has to be wrapped as {"vt":"i4","v":5}.
        if (d == 2 && key(1) == "params")
            return notAValue();
        // A wrong "byref" is just noted and reported by build() when the object closes, whereas a
        // wrong "vt" stops the reading at once. The byref mark stays set even if a valid "byref"
        // follows in the same object.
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
    // Judged by decodeValue() after parsing. The value object is the root here, so its members are
    // at depth 1, where RequestReader has them at depth 3.
    PendingValue value;

    bool StartObject()
    {
        if (depth() == 1 && key(1) == "v") {
            value.kind = PendingValue::Kind::Object;
            value.start = pos();
        }
        // The root is the value object itself; a scalar or a list in its place fails in scalar()
        // or StartArray().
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
        // Returns early for the same reason as in RequestReader: scalar() would mark the flag as
        // bad.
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
    // RapidJSON uses this event for numbers beyond 32 unsigned bits. None of them fits an i4, and
    // a date is stored as a double anyway, so reading them as real changes no result.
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
            value.text = fromUtf8(s, n);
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
        // Refuses a root such as 5 or "a", which would otherwise pass without setting a single
        // member.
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
        // Written just when true, as a missing "byref" reads back as false.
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
        // RawValue inserts the text without checking it, so the packet must already hold one
        // complete JSON object; anything else would break the whole message.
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
    // The reader gets the same text as the stream because the packet offsets it records are
    // applied to json in build() below.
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
    // An estimate that saves regrowth when packets are large; exceeding it just costs another
    // allocation. Starting from an empty out, "GetTeste" with one i4 and a 1000-byte packet
    // reserves 64 + 8 + 48 + 1032 = 1152 bytes. Text lengths are not counted.
    std::size_t reserve = out.size() + 64 + method.size();
    for (const Value& p : params)
        reserve += p.type() == Value::Type::Packet ? p.packetJson().size() + 32 : 48;
    out.reserve(reserve);
    // Writes after what out already holds, which lets a caller build up a batch in one string.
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

namespace {

// The id of a request the full reading refused: a second pass that looks at nothing else, so that
// the error carries the id wherever it stands among the members.
class IdReader : public Sax<IdReader> {
public:
    using Sax::Sax;
    std::string id;
    bool sawId = false;
    // Starts true so that a request without an id gets an empty one, which encodeError() writes as
    // null.
    bool idValid = true;

    bool StartObject() { return container(); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return container(); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    bool Null() { return scalar(true); }
    bool Bool(bool) { return scalar(false); }
    bool Int(int) { return scalar(true); }
    bool Uint(unsigned) { return scalar(true); }
    bool Int64(std::int64_t) { return scalar(true); }
    bool Uint64(std::uint64_t) { return scalar(true); }
    bool Double(double) { return scalar(true); }
    bool String(const char*, rapidjson::SizeType, bool) { return scalar(true); }

private:
    bool container()
    {
        // An object or list as id is unusable. If "id" appears twice the last one decides, so an
        // earlier good id is then not used either.
        if (depth() == 1 && key(1) == "id") {
            sawId = true;
            idValid = false;
        }
        // Lists get the same mark as objects, since this reader looks at members of the root and
        // otherwise needs just the nesting depth.
        return push('o');
    }
    bool close()
    {
        pop();
        return true;
    }
    bool scalar(bool allowed)
    {
        // Accepts the same scalars as the full reading: number, text and null pass, true and false
        // do not.
        if (depth() == 1 && key(1) == "id") {
            sawId = true;
            idValid = allowed;
            if (allowed)
                id.assign(rawScalar());
        }
        return true;
    }
};

} // namespace

Request decodeRequest(std::string_view body)
{
    rapidjson::MemoryStream is(body.data(), body.size());
    RequestReader reader(body, is);
    try {
        parse(body, reader, is, kParseError, QStringLiteral("Requisição malformada"));
    } catch (WireError& e) {
        // The first reading stops at the first fault, so in {"method":"X","params":[5],"id":7} it
        // fails on the 5 before reaching the id. The second pass finds the 7, and the error can be
        // answered to the right request.
        const std::size_t first = body.find_first_not_of(" \t\r\n");
        if (e.code() == kParseError || first == std::string_view::npos || body[first] != '{')
            throw; // not JSON (or not an object): no id can be trusted
        rapidjson::MemoryStream again(body.data(), body.size());
        IdReader ids(body, again);
        // The rest of the body may be broken beyond the first fault; the original error then goes
        // on without an id.
        if (!parseCheckingUtf8(body, again, ids))
            throw;
        // e is caught by reference and rethrown with a bare throw, so what is set here reaches the
        // caller.
        if (ids.idValid)
            e.setRequestId(ids.id);
        // Limited to bad parameters: the request itself was well-formed up to there. An invalid
        // request without an id is still answered, with id null.
        if (!ids.sawId && e.code() == kInvalidParams)
            e.setOfNotification();
        throw;
    }
    if (reader.depth() != 0)
        throw WireError(QStringLiteral("Requisição inválida: não é um objeto JSON-RPC."), kInvalidRequest);
    // These faults show up after the whole body has been read, so the id is already known if there
    // was one and no second pass is needed.
    const auto refuse = [&](const QString& text) {
        WireError e(text, kInvalidRequest);
        e.setRequestId(reader.request.id);
        return e;
    };
    if (!reader.sawVersion)
        throw refuse(QStringLiteral("Requisição inválida: falta \"jsonrpc\":\"2.0\"."));
    if (!reader.sawMethod)
        throw refuse(QStringLiteral("Requisição inválida: falta \"method\"."));
    // Tests the raw text, so "id":null is not a notification; just a missing id is.
    reader.request.notification = reader.request.id.empty();
    // A string literal lives for the whole program, so this view does not depend on the body.
    if (!reader.sawParams)
        reader.request.rawParams = "[]";
    return std::move(reader.request);
}

std::size_t EncodedResponse::size() const
{
    // Must count the same pieces that joined() writes, which reserves by it.
    return head.size() + (packet.type() == Value::Type::Packet ? packet.packetJson().size() : 0) +
           tail.size();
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
    // Inserted without quoting or escaping: idJson has to be JSON text already, as Request::id is.
    // A plain a without quotes would make the response invalid.
    r.head += idJson.empty() ? std::string_view("null") : idJson;
    // A failed operation is still a successful call: its text goes inside "result", while
    // encodeError() is for failures of the call itself.
    if (!result.ok) {
        r.head += ",\"result\":{\"ok\":false,\"error\":";
        // The writer appends to the head begun by hand and is used for its escaping; quotes or
        // line breaks in the text would otherwise end the JSON string early.
        StringOut os(r.head);
        JsonWriter w(os);
        writeText(w, result.error);
        r.head += "}}";
        return r;
    }
    // The packet stays out of head and tail, so a sender has to write the three pieces in order.
    // Data of another type, an i4 for example, goes out as null.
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
    // An empty id means none could be read, and the error then carries null.
    out += idJson.empty() ? std::string_view("null") : idJson;
    out += ",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":";
    StringOut os(out);
    JsonWriter w(os);
    writeText(w, message);
    // Closes the error object, then the response.
    out += "}}";
    return out;
}

} // namespace qrv::rpc::wire
