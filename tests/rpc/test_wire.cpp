// The wire format: values, requests and responses, and the raw packet text that must reach the
// other side byte for byte.
#include "rpc/json_out.h"
#include "rpc/wire.h"
#include "rpc/wire_codes.h"
#include "rpc/wire_sax_p.h"

#include "core/client_data_set.h"

#include <QRandomGenerator>
#include <QtTest>
#include <random>
#include <rapidjson/document.h>

using qrv::core::Value;
using namespace qrv::rpc;
// Lets a Value be a column of a QtTest table, as valueWireForm needs.
Q_DECLARE_METATYPE(Value)

namespace {

// The spaces around "rows" and the escaped quote and backslash are there on purpose: a packet
// parsed and written again would lose the spaces, so comparing with this text shows whether the
// bytes were passed on untouched.
const std::string kPacket = "{\"fields\":[{\"name\":\"CDCAND\",\"type\":\"string\",\"size\":12},"
                            "{\"name\":\"DTAVALCAND\",\"type\":\"datetime\"}], \"rows\" : "
                            "[[\"000123\",\"2026-11-30T00:00:00\"],[\"00\\\"1\\\\24\",null]]}";

// A random JSON value: nested objects and arrays, texts with escaped quotes, runs of backslashes
// and brackets in them, numbers and literals; long enough to cross many 64-byte blocks.
void appendRandomValue(std::string& out, std::mt19937& rng, int depth)
{
    // Kinds 0 to 2 are a text, a number and a literal; 3 is an object and 4 an array. Past depth 5
    // the containers are left out, which bounds the recursion.
    const unsigned kind = depth > 5 ? rng() % 3 : rng() % 5;
    if (kind == 0) {
        // The pieces are JSON source, and each is complete by itself, so any sequence of them is a
        // valid string. The brackets and the escaped quotes would mislead a scan that loses track
        // of where a string ends.
        static const char* const pieces[] = {"a",        "Zé",  "{",       "}",         "[",    "]",
                                             ",",        ":",   " ",       "\\\"",      "\\\\", "\\\\\\\"",
                                             "\\\\\\\\", "\\n", "\\u00e9", "x y z 0123"};
        out += '"';
        for (unsigned n = rng() % 24; n > 0; --n)
            out += pieces[rng() % std::size(pieces)];
        out += '"';
    } else if (kind == 1) {
        // The cast comes before the subtraction, so the range is -500 to 99499 and does not wrap
        // as an unsigned number would.
        out += std::to_string(static_cast<int>(rng() % 100000) - 500);
    } else if (kind == 2) {
        static const char* const literals[] = {"null", "true", "false"};
        out += literals[rng() % 3];
    } else {
        const bool object = kind == 3;
        out += object ? '{' : '[';
        // Between 0 and 8 members, so empty objects and arrays occur as well.
        for (unsigned n = rng() % 9, i = 0; i < n; ++i) {
            // One separator in four, on average, has spaces and a line break around it, as JSON
            // allows.
            if (i)
                out += rng() % 4 ? "," : " ,\n ";
            if (object) {
                // The index makes the keys unique within an object, and none of them is "data" or
                // "result", the names findResultData looks for.
                out += "\"k" + std::to_string(i) + "\":";
            }
            appendRandomValue(out, rng, depth + 1);
        }
        out += object ? '}' : ']';
    }
}

} // namespace

// Most tests here encode and decode in memory and compare texts. Where the wire code has a fast
// way and a general way, both read the same input and must agree, so a change to one of them shows
// up as a difference.
class TestWire : public QObject {
    Q_OBJECT
private slots:
    // The bulk string writer against RapidJSON's writer it stands in for: every byte value in the
    // middle, at either end and alone, and random bytes (valid UTF-8 or not) with escapes among them.
    void jsonStringAsTheWriterWritesIt()
    {
        // The reference: whatever RapidJSON's writer gives for these bytes is what the helper must
        // give.
        const auto viaWriter = [](const std::string& s) {
            std::string out;
            StringOut os(out);
            JsonWriter w(os);
            w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            return out;
        };
        const auto viaHelper = [](const std::string& s) {
            // The text starts with one character, which substr(1) then removes. A helper that
            // overwrote its output would lose part of its own result and fail the comparison.
            std::string out = "x"; // appends, never replaces
            appendJsonString(out, s);
            return out.substr(1);
        };
        std::vector<std::string> inputs{std::string()};
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            inputs.push_back(one);
            inputs.push_back("ab" + one + "cd");
            inputs.push_back(one + "ab" + one);
            // The byte lands at index 7, the last place of the first eight-byte word, and the nine
            // bytes after it fill the second word and start a third.
            inputs.push_back(std::string(7, 'a') + one + std::string(9, 'b')); // across eight-byte words
        }
        // Each length up to three words, one byte at each place: bytes to escape and their
        // neighbours that are not.
        for (const char b : std::string("\"\\\x01\x1f !#[]\x7f\x80\xff", 12))
            for (std::size_t n = 1; n <= 24; ++n)
                for (std::size_t at = 0; at < n; ++at) {
                    // The characters are picked around the limits of what needs escaping: '!' and
                    // '#' stand on either side of the quote, '[' and ']' on either side of the
                    // backslash, and 0x1f is the last control character before the space. With
                    // lengths 1 to 24 and each position, that makes 12 × 300 = 3600 strings.
                    std::string s(n, 'a');
                    s[at] = b;
                    inputs.push_back(s);
                }
        // A fixed seed gives the same inputs on each run, so a failure can be repeated.
        QRandomGenerator random(27);
        // The bytes 0xc3 and 0xa7 form "ç" when they fall side by side and are invalid UTF-8
        // apart, so the random strings hold both cases. The terminating zero of the array is left
        // out of the draw.
        const char pool[] = "aZ09 \"\\\n\t\x01\x1f\x7f\xc3\xa7\x80\xff";
        for (int i = 0; i < 2000; ++i) {
            std::string s;
            const int n = static_cast<int>(random.bounded(40));
            for (int k = 0; k < n; ++k)
                s += pool[random.bounded(static_cast<int>(sizeof pool - 1))];
            inputs.push_back(s);
        }
        for (const std::string& s : inputs)
            QCOMPARE(viaHelper(s), viaWriter(s));
    }

    // The reading that skips RapidJSON's per-character check on a body valid as a whole against the
    // reading that always checks: the same outcome, error and offset for every body.
    void utf8CheckedOnceReadsAsCheckedEverywhere_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ascii") << QByteArray(R"({"a":["x",1,true,null]})");
        QTest::newRow("accents and 4-byte")
            << QByteArray("{\"a\":\"Observa\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80\"}");
        // Two escapes that together name one character beyond 16 bits. The next row has the first
        // half alone, which is pure ASCII as bytes and is wrong in its meaning.
        QTest::newRow("escaped pair") << QByteArray(R"({"a":"\ud83d\ude00"})");
        QTest::newRow("lone escaped surrogate") << QByteArray(R"({"a":"\ud83d"})");
        // The literal is split after \xFF because "c" and "d" are hexadecimal digits and would be
        // read as part of the escape.
        QTest::newRow("bad byte in string") << QByteArray("{\"a\":\"ab\xFF"
                                                          "cd\"}");
        // 0xC3 announces a second byte, but the closing quote follows it.
        QTest::newRow("truncated sequence in string") << QByteArray("{\"a\":\"ab\xC3\"}");
        // A two-byte form of "/", which UTF-8 forbids because the character fits in one byte.
        QTest::newRow("overlong in string") << QByteArray("{\"a\":\"\xC0\xAF\"}");
        QTest::newRow("encoded surrogate in key") << QByteArray("{\"\xED\xA0\x80\":1}");
        QTest::newRow("bad byte outside strings") << QByteArray("{\"a\":\xFF}");
        // The bytes pass the check of the whole body, so the fast reading is used and must still
        // report the syntax error at the same offset.
        QTest::newRow("valid text, broken JSON") << QByteArray("{\"\xC3\xA7\":[1,}");
        QTest::newRow("empty") << QByteArray();
    }
    void utf8CheckedOnceReadsAsCheckedEverywhere()
    {
        QFETCH(QByteArray, body);
        // Writes down what the parser reports, as one text. Handlers not defined here fall back to
        // Default() and add a dot, while texts and keys are added with a bar. For the row "ascii"
        // that gives ".a|.x|.....": the object, the key, the array, the text, then three scalars
        // and two ends.
        struct Keys : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Keys> {
            std::string seen;
            bool Default()
            {
                seen += '.';
                return true;
            }
            bool String(const char* s, rapidjson::SizeType n, bool)
            {
                seen.append(s, n) += '|';
                return true;
            }
            bool Key(const char* s, rapidjson::SizeType n, bool c) { return String(s, n, c); }
        };
        const std::string_view view(body.constData(), static_cast<std::size_t>(body.size()));
        Keys fast, general;
        // Parsing moves a stream forward, so each reading gets its own over the same bytes.
        rapidjson::MemoryStream fastIs(view.data(), view.size()), generalIs(view.data(), view.size());
        const rapidjson::ParseResult f = qrv::rpc::wire::detail::parseCheckingUtf8(view, fastIs, fast);
        // The reference uses the flags of the general reading directly on RapidJSON's reader, with
        // no check of the body beforehand.
        const rapidjson::ParseResult g =
            rapidjson::Reader().Parse<qrv::rpc::wire::detail::kParseFlags>(generalIs, general);
        QCOMPARE(f.Code(), g.Code());
        QCOMPARE(f.Offset(), g.Offset());
        // Compared after failed parses too, so both readings must have reported the same events up
        // to the error.
        QCOMPARE(fast.seen, general.seen);
    }

    void valueWireForm_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("json");
        QTest::newRow("empty") << Value() << R"({"vt":"empty"})";
        QTest::newRow("text by value")
            << Value::text(QStringLiteral("000123")) << R"({"vt":"bstr","v":"000123"})";
        QTest::newRow("text by reference")
            << Value::text(QStringLiteral("01"), true) << R"({"vt":"bstr","v":"01","byref":true})";
        QTest::newRow("text to escape") << Value::text(QStringLiteral("a\"b\\c\nd\x01"))
                                        << "{\"vt\":\"bstr\",\"v\":\"a\\\"b\\\\c\\nd\\u0001\"}";
        QTest::newRow("accented text")
            << Value::text(QStringLiteral("Avaliação")) << R"({"vt":"bstr","v":"Avaliação"})";
        QTest::newRow("date with time") << Value::date(46000.5) << R"({"vt":"date","v":46000.5})";
        // Written as a subtraction because 2147483648 does not fit an int, so the lowest value
        // cannot be written as one negated int literal.
        QTest::newRow("i4") << Value::i4(-2147483647 - 1) << R"({"vt":"i4","v":-2147483648})";
        QTest::newRow("bool") << Value::boolean(true) << R"({"vt":"bool","v":true})";
        QTest::newRow("packet as raw JSON")
            << Value::packet(kPacket) << QString::fromStdString(R"({"vt":"packet","v":)" + kPacket + "}");
    }
    void valueWireForm()
    {
        QFETCH(Value, value);
        QFETCH(QString, json);
        // The text is checked first and then decoded from the row's own JSON, so an encoder and a
        // decoder that were wrong in the same way would not pass.
        QCOMPARE(QString::fromStdString(wire::encodeValue(value)), json);
        const Value back = wire::decodeValue(json.toStdString());
        QVERIFY(back == value);
        // Checked by itself, so the test does not depend on whether == compares the flag.
        QCOMPARE(back.byRef(), value.byRef());
        if (value.type() == Value::Type::Packet)
            QCOMPARE(back.packetJson(), kPacket); // byte for byte, spaces included
    }

    void valueAcceptsAnyKeyOrder()
    {
        // The type comes last here, so the decoder has to keep "v" and "byref" until it knows what
        // they belong to.
        const Value v = wire::decodeValue(R"({"byref":true,"v":"x","vt":"bstr"})");
        QCOMPARE(v.asText(), QStringLiteral("x"));
        QVERIFY(v.byRef());
        // The number has no decimal point, so the parser reports it as an integer; a date must
        // take it all the same.
        QCOMPARE(wire::decodeValue(R"({"v":46000,"vt":"date"})").asDate(), 46000.0);
    }

    void malformedValues_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("no vt") << R"({"v":"x"})";
        QTest::newRow("unknown vt") << R"({"vt":"blob","v":"x"})";
        QTest::newRow("bstr without text") << R"({"vt":"bstr","v":12})";
        QTest::newRow("bstr without v") << R"({"vt":"bstr"})";
        QTest::newRow("date as text") << R"({"vt":"date","v":"2025-01-01"})";
        QTest::newRow("i4 with a fraction") << R"({"vt":"i4","v":1.5})";
        // One more than the largest 32-bit integer, 2147483647. It has to be refused, not wrapped
        // to a negative number.
        QTest::newRow("i4 beyond 32 bits") << R"({"vt":"i4","v":2147483648})";
        QTest::newRow("bool as number") << R"({"vt":"bool","v":1})";
        // A packet is a JSON object placed directly in the message. A string that contains the
        // text of one is another thing and is refused, as is a list in the next row.
        QTest::newRow("packet as text") << R"({"vt":"packet","v":"{}"})";
        QTest::newRow("packet as list") << R"({"vt":"packet","v":[]})";
        QTest::newRow("empty with a value") << R"({"vt":"empty","v":1})";
        QTest::newRow("byref not boolean") << R"({"vt":"bstr","v":"x","byref":"yes"})";
        QTest::newRow("vt not text") << R"({"vt":1,"v":"x"})";
        QTest::newRow("not JSON") << R"({"vt":"bstr",)";
        QTest::newRow("a list") << R"([1])";
    }
    void malformedValues()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(wire::WireError, wire::decodeValue(json.toStdString()));
    }

    void requestRoundTrip()
    {
        // One value of each case that travels differently: by reference and by value, a date with
        // a fraction, a raw packet, an empty value, and a text with escapes, control characters
        // and accents.
        const std::vector<Value> params{Value::text(QStringLiteral("01"), true),
                                        Value::text(QStringLiteral("000123")),
                                        Value::date(45000.25),
                                        Value::packet(kPacket),
                                        Value(),
                                        Value::text(QStringLiteral("a\"b\\c/\n\t\x01\x1f ção"))};
        const std::string body = wire::encodeRequest(7, "GetTeste", params);
        const wire::Request r = wire::decodeRequest(body);
        // The id is kept as JSON text, so the number 7 comes back as "7" without quotes. A string
        // id keeps its quotes, as the next test shows.
        QCOMPARE(r.id, std::string("7"));
        QCOMPARE(r.method, std::string("GetTeste"));
        QCOMPARE(r.params.size(), params.size());
        for (std::size_t i = 0; i < params.size(); ++i)
            QVERIFY(r.params[i] == params[i]);
        QCOMPARE(r.params[3].packetJson(), kPacket);
        // The params exactly as they were sent.
        const auto at = body.find("\"params\":");
        // The key with its quotes and colon is 9 characters long, so the list begins at `at` + 9.
        // The last 1 takes off the brace that closes the request, which holds because
        // encodeRequest writes the params last.
        QCOMPARE(std::string(r.rawParams), body.substr(at + 9, body.size() - at - 9 - 1));
    }

    void requestAsAnyClientMayWriteIt()
    {
        // The params come before the method and the id, spaces stand wherever JSON allows them,
        // and an unknown member follows. None of this may change what is read.
        const std::string body = "{ \"params\" : [ {\"vt\":\"packet\", \"v\" :" + kPacket +
                                 " } ] ,\n \"method\":\"SetTestCand\", \"id\" : \"a-1\", "
                                 "\"jsonrpc\":\"2.0\", \"extra\":{\"x\":[1]} }";
        const wire::Request r = wire::decodeRequest(body);
        QCOMPARE(r.id, std::string("\"a-1\""));
        QCOMPARE(r.method, std::string("SetTestCand"));
        QCOMPARE(r.params.size(), std::size_t(1));
        QCOMPARE(r.params[0].packetJson(), kPacket);
        // The spaces inside the list are kept, while the one between the list and the comma after
        // it is not part of it.
        QCOMPARE(std::string(r.rawParams), "[ {\"vt\":\"packet\", \"v\" :" + kPacket + " } ]");
        // Without a "params" member the raw text is an empty list, so code that passes it on has
        // valid JSON.
        QCOMPARE(std::string(wire::decodeRequest(R"({"jsonrpc":"2.0","id":1,"method":"M"})").rawParams),
                 std::string("[]"));
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("id"); // the id the error carries; "" for null
        QTest::newRow("not JSON") << "hello" << wire::kParseError << "";
        // The id had already been read when the text broke off, but a body that is not valid JSON
        // gives an error without an id.
        QTest::newRow("truncated") << R"({"jsonrpc":"2.0","id":1,"method":"M","params":[)"
                                   << wire::kParseError << "";
        QTest::newRow("invalid UTF-8")
            << QString::fromLatin1("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xe9\"}") << wire::kParseError
            << "";
        QTest::newRow("batch") << R"([{"jsonrpc":"2.0","id":1,"method":"M"}])" << wire::kInvalidRequest << "";
        QTest::newRow("no version") << R"({"id":1,"method":"M"})" << wire::kInvalidRequest << "1";
        QTest::newRow("old version") << R"({"jsonrpc":"1.0","id":1,"method":"M"})" << wire::kInvalidRequest
                                     << "1";
        QTest::newRow("no method") << R"({"jsonrpc":"2.0","id":"a"})" << wire::kInvalidRequest << "\"a\"";
        QTest::newRow("method not text")
            << R"({"jsonrpc":"2.0","method":5,"id":7})" << wire::kInvalidRequest << "7";
        // A Boolean is no valid id, so the error does not repeat it and counts as having none.
        QTest::newRow("id a Boolean")
            << R"({"jsonrpc":"2.0","id":true,"method":"M"})" << wire::kInvalidRequest << "";
        QTest::newRow("params an object")
            << R"({"jsonrpc":"2.0","id":1,"method":"M","params":{}})" << wire::kInvalidRequest << "1";
        // The fault is met before the id is. The decoder has to read on to find "x-9", or the
        // caller could not match the error to its request.
        QTest::newRow("params by name, the id after them")
            << R"({"jsonrpc":"2.0","method":"M","params":{"a":1},"id":"x-9"})" << wire::kInvalidRequest
            << "\"x-9\"";
        // Here "params" is a list as required and one of its members is wrong, which gives
        // kInvalidParams. When "params" itself is not a list, the code is kInvalidRequest.
        QTest::newRow("a param not a value")
            << R"({"jsonrpc":"2.0","id":1,"method":"M","params":["01"]})" << wire::kInvalidParams << "1";
        QTest::newRow("a param of unknown type")
            << R"({"jsonrpc":"2.0","id":1,"method":"M","params":[{"vt":"x"}]})" << wire::kInvalidParams
            << "1";
    }
    void malformedRequests()
    {
        QFETCH(QString, body);
        QFETCH(int, code);
        QFETCH(QString, id);
        // For an ASCII body both encodings are the same bytes. The row with "é" differs, C3 A9 in
        // UTF-8 against E9 in Latin-1, and the single byte is sent so that the decoder meets
        // invalid UTF-8.
        const QByteArray bytes = body.toLatin1() == body.toUtf8() ? body.toUtf8() : body.toLatin1();
        try {
            wire::decodeRequest(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            QFAIL("accepted");
        } catch (const wire::WireError& e) {
            QCOMPARE(e.code(), code);
            QVERIFY(!e.text().isEmpty());
            QCOMPARE(QString::fromStdString(e.requestId()), id);
        }
    }

    // A request without an id is a notification; an id of null is not.
    void notifications()
    {
        QVERIFY(wire::decodeRequest(R"({"jsonrpc":"2.0","method":"M","params":[]})").notification);
        QVERIFY(!wire::decodeRequest(R"({"jsonrpc":"2.0","method":"M","id":null})").notification);
        try {
            wire::decodeRequest(R"({"jsonrpc":"2.0","method":"M","params":[{"vt":"x"}]})");
            QFAIL("accepted");
        } catch (const wire::WireError& e) {
            // JSON-RPC allows no answer to a notification, not even for an error, so the exception
            // tells the receiver that the failed request was one.
            QVERIFY(e.ofNotification());
        }
    }

    void nestingDoesNotExhaustTheStack()
    {
        // A million open brackets would take a million stack frames in a reader that recurses. The
        // text is invalid as well, so an error is expected; what counts is that it arrives as an
        // exception and not as a crash.
        const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"M","params":[{"vt":"packet","v":)" +
                                 std::string(1000000, '[');
        QVERIFY_THROWS_EXCEPTION(wire::WireError, wire::decodeRequest(deep));
        QVERIFY_THROWS_EXCEPTION(wire::WireError, wire::decodeResponse(std::string(1000000, '{')));
    }

    void resultPacketReachesTheClientRaw()
    {
        Result r;
        r.data = Value::packet(kPacket);
        // The id is passed as JSON text, quotes included, and is written as it is.
        const wire::EncodedResponse enc = wire::encodeResult("\"id-9\"", r);
        // size() must give the length of the whole answer without joining it, so a sender can
        // announce the length and still send the parts.
        QCOMPARE(enc.size(), enc.joined().size());
        const wire::Response back = wire::decodeResponse(enc.joined());
        QVERIFY(!back.isError);
        QVERIFY(back.result.ok);
        QCOMPARE(back.result.data.packetJson(), kPacket);
        QVERIFY(enc.joined().starts_with(R"({"jsonrpc":"2.0","id":"id-9","result":{"ok":true,"data":)"));
    }

    void largePacketIsCopiedNotParsedIntoATree()
    {
        // The packet has 100000 rows of one seven-digit text each. It comes back byte for byte,
        // with no limit on its size getting in the way.
        std::string packet = R"({"fields":[{"name":"CDCAND","type":"string","size":12}],"rows":[)";
        for (int i = 0; i < 100000; ++i)
            packet += (i ? ",[\"" : "[\"") + std::to_string(1000000 + i) + "\"]";
        packet += "]}";
        Result r;
        r.data = Value::packet(packet);
        const wire::Response back = wire::decodeResponse(wire::encodeResult("1", r).joined());
        QCOMPARE(back.result.data.packetJson(), packet);
    }

    // The packet is handed over as raw text; the data set that loads it checks it in full, so a
    // packet that is valid JSON but wrong for its fields is still refused, with the data set's text.
    void packetIsCheckedWhereItIsLoaded()
    {
        // "longo" has five characters and the field allows one. As JSON the packet is correct, so
        // decodeResponse accepts it and the refusal comes from setData.
        const std::string data = R"({"fields":[{"name":"A","type":"string","size":1}],"rows":[["longo"]]})";
        const std::string body = R"({"jsonrpc":"2.0","id":4,"result":{"ok":true,"data":)" + data + "}}";
        const wire::Response r = wire::decodeResponse(body);
        QVERIFY(r.result.ok);
        QCOMPARE(r.result.data.packetJson(), data);
        qrv::core::ClientDataSet ds;
        ds.addField(QStringLiteral("A"), qrv::core::FieldType::String, 1);
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, ds.setData(r.result.data));
        // A refused packet leaves the data set closed, not half filled.
        QVERIFY(!ds.active());
    }

    // Any valid JSON-RPC answer, whatever server wrote it: the reader never leans on our server's
    // own layout. Each row is checked against RapidJSON's DOM reading of the same body.
    void answersReadAsAnyServerMayWriteThem_data()
    {
        QTest::addColumn<QString>("body");
        const QString packet =
            QStringLiteral(R"({"fields":[{"name":"A","type":"string","size":9}],"rows":[["x"]]})");
        QTest::newRow("our own layout")
            << R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":)" + packet + "}}";
        QTest::newRow("members reversed")
            << R"({"result":{"data":)" + packet + R"(,"ok":true},"id":1,"jsonrpc":"2.0"})";
        QTest::newRow("whitespace everywhere")
            << " \r\n{ \"jsonrpc\" : \"2.0\" ,\n\t\"id\" : 1 , \"result\" : { \"ok\" : true , \"data\" : " +
                   packet + " } }\n ";
        QTest::newRow("string id") << R"({"jsonrpc":"2.0","id":"a-1","result":{"ok":true,"data":)" + packet +
                                          "}}";
        // The unknown member "x" holds a "result" with "ok" false. Names count at their own level
        // alone, so the answer must still read as a success.
        QTest::newRow("extra members")
            << R"({"jsonrpc":"2.0","id":1,"x":{"result":{"ok":false}},"result":{"ok":true,"more":[1,{"a":2}],"data":)" +
                   packet + "}}";
        // The same trap inside the packet: its "result" and "error" belong to the data and must
        // not reach the response.
        QTest::newRow("data holds result and error keys")
            << R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[],"rows":[],"result":{"ok":false},"error":"x"}}})";
        QTest::newRow("escaped refusal")
            << "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"error\":\"Avalia\\u00e7\\u00e3o \\\"j\\u00e1\\\" "
               "cadastrada\\n\\\\\",\"ok\":false}}";
        QTest::newRow("null data before ok")
            << R"({"jsonrpc":"2.0","result":{"data":null,"ok":true},"id":1})";
        QTest::newRow("escaped error message")
            << "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"message\":\"Acesso negado \\u00e0 empresa "
               "\\\"03\\\".\",\"code\":-32003,\"data\":[1]}}";
        QTest::newRow("members after the packet")
            << R"({"jsonrpc":"2.0","id":4,"result":{"ok":true,"data":{"fields":[],"rows":[]},"x":{}}})";
        QTest::newRow("internal error")
            << R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"x"}})";
        QTest::newRow("data also under other members")
            << "{\"error_x\":{\"data\":{\"a\":1}},\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"x\":{\"data\":{}"
               "},"
               "\"ok\":true,\"data\":{\"fields\":[],\"rows\":[[\"}\"]]}}}";
        // The key is "data" with one letter written as an escape. A search for the plain bytes
        // does not find it, so the decoder has to get it by really reading the keys.
        QTest::newRow("an escaped key") << "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"ok\":true,"
                                           "\"d\\u0061ta\":{\"fields\":[],\"rows\":[]}}}";
        QTest::newRow("escaped packet text")
            << "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"ok\":true,\"data\":{\"fields\":[],\"rows\":[["
               "\"a\\\"}]b\\\\\",\"\\u00e9\"]]}}}";
    }
    void answersReadAsAnyServerMayWriteThem()
    {
        QFETCH(QString, body);
        const std::string text = body.toStdString();
        const wire::Response r = wire::decodeResponse(text);

        // The way of large packets (found by findResultData, not read through) gives the same.
        const wire::Response large = wire::decodeResponse(text, 0);
        // The 0 passed above is the size from which the way of large packets is taken, so it
        // applies to these short bodies too.
        QCOMPARE(large.isError, r.isError);
        QCOMPARE(large.errorCode, r.errorCode);
        QCOMPARE(large.errorMessage, r.errorMessage);
        QCOMPARE(large.result.ok, r.result.ok);
        QCOMPARE(large.result.error, r.result.error);
        QCOMPARE(large.result.data.type(), r.result.data.type());
        if (r.result.data.type() == Value::Type::Packet)
            QCOMPARE(large.result.data.packetJson(), r.result.data.packetJson());
        // And so does the same body taken with the buffer it lies in, bytes around it.
        const wire::Response taken =
            wire::decodeResponse("HTTP/1.1 200 OK\r\n\r\n" + text + "{\"x\":1}", 19, text.size(), 0);
        // The head in front of the body is 19 bytes long: 15 for the status line and 4 for the two
        // line ends. The object after the body must stay unread, which holds only if the given
        // length is respected.
        QCOMPARE(taken.isError, r.isError);
        QCOMPARE(taken.errorMessage, r.errorMessage);
        QCOMPARE(taken.result.ok, r.result.ok);
        QCOMPARE(taken.result.error, r.result.error);
        QCOMPARE(taken.result.data.type(), r.result.data.type());
        if (r.result.data.type() == Value::Type::Packet)
            QCOMPARE(taken.result.data.packetJson(), r.result.data.packetJson());
        QCOMPARE(taken.id, r.id);

        // The DOM is a reading independent of the decoder. The expected values are taken from it,
        // so a new row needs no columns of its own.
        rapidjson::Document dom;
        dom.Parse(text.data(), text.size());
        QVERIFY(!dom.HasParseError());
        // The id is kept as its JSON text, for the caller to match: the same JSON as the DOM's id.
        rapidjson::Document id;
        id.Parse(r.id.data(), r.id.size());
        QVERIFY2(!id.HasParseError(), r.id.c_str());
        QVERIFY(id == dom["id"]);
        QCOMPARE(large.id, r.id);
        const auto error = dom.FindMember("error");
        QCOMPARE(r.isError, error != dom.MemberEnd());
        if (r.isError) {
            QCOMPARE(r.errorCode, error->value["code"].GetInt());
            QCOMPARE(r.errorMessage, QString::fromUtf8(error->value["message"].GetString()));
            // An answer with an error has no "result", which the comparisons below would look up.
            return;
        }
        const rapidjson::Value& result = dom["result"];
        QCOMPARE(r.result.ok, result["ok"].GetBool());
        const auto refusal = result.FindMember("error");
        // The text of a refusal is expected when `ok` is false and the member is there; in any
        // other case it is empty.
        QCOMPARE(r.result.error, refusal == result.MemberEnd() || r.result.ok
                                     ? QString()
                                     : QString::fromUtf8(refusal->value.GetString()));
        const auto data = result.FindMember("data");
        // A missing "data" and a null one mean the same: the result carries an empty value.
        if (data == result.MemberEnd() || data->value.IsNull()) {
            QVERIFY(r.result.data.isEmpty());
            return;
        }
        // The raw text handed on means the same JSON as the DOM's data.
        rapidjson::Document got;
        const std::string& raw = r.result.data.packetJson();
        got.Parse(raw.data(), raw.size());
        QVERIFY(!got.HasParseError());
        // This compares meaning, not text: escapes are resolved and the order of members does not
        // matter.
        QVERIFY(got == data->value);
    }

    // The scan that finds a large packet without reading it: the packet's exact text where there is
    // one plain result.data object, nothing where the answer is ambiguous or not shaped so (the
    // general reader then takes it whole).
    void findResultDataWhereItIsPlain_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("data"); // "" when none is found
        QTest::newRow("plain") << R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"rows":[]}}})"
                               << R"({"rows":[]})";
        QTest::newRow("quotes and braces in texts")
            << "{\"result\":{\"data\":{\"a\":\"}\\\"{]\",\"b\":[\"\\\\\"]},\"ok\":true}}"
            << "{\"a\":\"}\\\"{]\",\"b\":[\"\\\\\"]}";
        // A quote ends a text when an even number of backslashes stands before it. In "a" there
        // are two, so the text ends; in "b" the first quote follows three and is part of the text,
        // and the second follows two and ends it.
        QTest::newRow("backslash runs before quotes")
            << "{\"result\":{\"data\":{\"a\":\"\\\\\",\"b\":\"\\\\\\\"}\\\\\"},\"ok\":true}}"
            << "{\"a\":\"\\\\\",\"b\":\"\\\\\\\"}\\\\\"}";
        // The backslash turns the closing quote into content, so the text never ends and the
        // braces after it belong to it.
        QTest::newRow("a text left open by a backslash") << "{\"result\":{\"data\":{\"a\":\"x\\\"}}}"
                                                         << "";
        // With two candidates the scan does not choose: it finds nothing, and the general reader
        // decides. The same goes for two results in the next row.
        QTest::newRow("data twice") << R"({"result":{"ok":true,"data":{"a":1},"data":{"b":2}}})"
                                    << "";
        QTest::newRow("result twice") << R"({"result":{"data":{"a":1}},"result":{"data":{"b":2}}})"
                                      << "";
        QTest::newRow("null data") << R"({"result":{"ok":true,"data":null}})"
                                   << "";
        QTest::newRow("text after the answer") << R"({"result":{"data":{"a":1}}} x)"
                                               << "";
        QTest::newRow("cut short") << R"({"result":{"data":{"a":[1})"
                                   << "";
        QTest::newRow("a list") << R"([{"result":{"data":{"a":1}}}])"
                                << "";
    }
    void findResultDataWhereItIsPlain()
    {
        QFETCH(QString, body);
        QFETCH(QString, data);
        const std::string text = body.toStdString();
        // What is found is a pair of offsets into the body, the start of the packet and the
        // position just past its end.
        const auto found = wire::findResultData(text);
        QCOMPARE(found.has_value(), !data.isEmpty());
        if (found)
            QCOMPARE(QString::fromStdString(text.substr(found->first, found->second - found->first)), data);
    }

    // Long packets of random shape: the scan finds each one's exact text (it reads 64 bytes at a
    // time where they hold no backslash, byte by byte where they do), and none in a body cut short.
    void findResultDataOverLongPackets()
    {
        // The seed is fixed, so the 300 packets are the same on each run, and a failure prints the
        // body that caused it.
        std::mt19937 rng(2026);
        for (int round = 0; round < 300; ++round) {
            std::string packet = "{\"rows\":[";
            for (unsigned n = 1 + rng() % 40, i = 0; i < n; ++i) {
                if (i)
                    packet += ',';
                appendRandomValue(packet, rng, 1);
            }
            packet += "]}";
            const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":)";
            // More after the packet than a block holds, so that its end may fall inside a block.
            const std::string body = head + packet + ",\"after\":\"" + std::string(rng() % 130, 'p') + "\"}}";
            const auto found = wire::findResultData(body);
            QVERIFY2(found.has_value(), body.c_str());
            QCOMPARE(body.substr(found->first, found->second - found->first), packet);
            // The cut falls between the packet's first byte and its last, which is always left
            // out. The packet is therefore never complete, and the scan must not report it.
            const std::size_t cut = head.size() + rng() % packet.size();
            QVERIFY2(!wire::findResultData(std::string_view(body).substr(0, cut)).has_value(), body.c_str());
        }
    }

    void batchRequestSplitsIntoItsMembers()
    {
        std::string body = " [";
        wire::appendRequest(body, 7, "GetTeste", {Value::text(QStringLiteral("01"), true)});
        // Two members that are valid JSON but not requests. They do not fail the batch: each
        // yields an empty view in its place, so the other members keep their positions and the
        // receiver can answer for these as well.
        body += " , 5, [1],";
        wire::appendRequest(body, 8, "GetSituCand", {Value::packet(kPacket)});
        body += "]";
        QVERIFY(wire::isBatch(body));
        QVERIFY(!wire::isBatch(wire::encodeRequest(1, "M", {})));
        const std::vector<std::string_view> members = wire::splitBatch(body);
        QCOMPARE(members.size(), std::size_t(4));
        QCOMPARE(wire::decodeRequest(members[0]).method, std::string("GetTeste"));
        QVERIFY(members[1].empty());
        QVERIFY(members[2].empty());
        const wire::Request last = wire::decodeRequest(members[3]);
        QCOMPARE(last.id, std::string("8"));
        QCOMPARE(last.params.front().packetJson(), kPacket);
        QVERIFY(wire::splitBatch("[]").empty());
        // Broken JSON is different from a wrong member: the list has no end, so the split throws
        // for the batch as a whole.
        QVERIFY_THROWS_EXCEPTION(wire::WireError, wire::splitBatch("[{\"a\":1},"));
    }

    void batchAnswerKeepsEachResponse()
    {
        // Three forms in one answer: a result without data, an error with a string id, and a
        // result written by hand with its members in another order.
        const std::string body =
            "[ " + wire::encodeResult("3", Result{}).joined() + ",\n" +
            wire::encodeError("\"x\"", wire::kForbidden, QStringLiteral("Acesso negado.")) + "," +
            R"({"id":2,"result":{"data":)" + kPacket + R"(,"ok":true},"jsonrpc":"2.0"})" + "]";
        const std::vector<wire::Response> rs = wire::decodeBatchResponse(body);
        QCOMPARE(rs.size(), std::size_t(3));
        QCOMPARE(rs[0].id, std::string("3"));
        QVERIFY(rs[0].result.ok && rs[0].result.data.isEmpty());
        QCOMPARE(rs[1].id, std::string("\"x\""));
        QVERIFY(rs[1].isError);
        QCOMPARE(rs[1].errorCode, wire::kForbidden);
        QCOMPARE(rs[2].id, std::string("2"));
        QCOMPARE(rs[2].result.data.packetJson(), kPacket);

        // A batch refused whole is one error object.
        const std::vector<wire::Response> whole =
            wire::decodeBatchResponse(wire::encodeError({}, wire::kParseError, QStringLiteral("x")));
        QCOMPARE(whole.size(), std::size_t(1));
        QVERIFY(whole.front().isError);
        // No id was given, so encodeError wrote null, and the decoder keeps that as the text
        // "null".
        QCOMPARE(whole.front().id, std::string("null"));
    }

    void malformedBatchAnswers_data()
    {
        QTest::addColumn<QString>("body");
        // An answer to a batch has to hold something, so an empty list is refused here, while
        // splitBatch accepts it on the request side.
        QTest::newRow("empty list") << "[]";
        // Also stricter than splitBatch: one member that is not a response makes the whole answer
        // unusable, although the first is correct.
        QTest::newRow("a number in the list")
            << R"([{"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null}},5])";
        QTest::newRow("a member without result") << R"([{"jsonrpc":"2.0","id":1}])";
        QTest::newRow("nested list") << R"([[{"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null}}]])";
        QTest::newRow("cut short") << R"([{"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null}})";
    }
    void malformedBatchAnswers()
    {
        QFETCH(QString, body);
        QVERIFY_THROWS_EXCEPTION(wire::WireError, wire::decodeBatchResponse(body.toStdString()));
    }

    void otherResponses_data()
    {
        // The rows with a result must be written exactly as encodeResult writes them with the id
        // 1, because the test encodes the result again and compares the texts.
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("ok without data")
            << R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null}})" << false << true << "";
        QTest::newRow("refused")
            << R"({"jsonrpc":"2.0","id":1,"result":{"ok":false,"error":"Registro já cadastrado."}})" << false
            << false << "Registro já cadastrado.";
        QTest::newRow("JSON-RPC error")
            << R"({"jsonrpc":"2.0","id":1,"error":{"code":-32003,"message":"Acesso negado à empresa 03.","data":{}}})"
            << true << false << "Acesso negado à empresa 03.";
    }
    void otherResponses()
    {
        QFETCH(QString, body);
        QFETCH(bool, isError);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        const wire::Response r = wire::decodeResponse(body.toStdString());
        QCOMPARE(r.isError, isError);
        if (isError) {
            // The code is fixed here and not in a column, so a new error row has to use the same
            // one.
            QCOMPARE(r.errorCode, wire::kForbidden);
            QCOMPARE(r.errorMessage, text);
        } else {
            QCOMPARE(r.result.ok, ok);
            QCOMPARE(r.result.error, text);
            QVERIFY(r.result.data.isEmpty());
        }
        // Encoding gives back what was decoded.
        if (!isError)
            QCOMPARE(QString::fromStdString(wire::encodeResult("1", r.result).joined()), body);
        else
            QCOMPARE(wire::decodeResponse(wire::encodeError("1", r.errorCode, r.errorMessage)).errorMessage,
                     text);
    }

    void malformedResponses_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("empty") << "";
        QTest::newRow("HTML") << "<html>502 Bad Gateway</html>";
        QTest::newRow("no result") << R"({"jsonrpc":"2.0","id":1})";
        QTest::newRow("result without ok") << R"({"jsonrpc":"2.0","id":1,"result":{"data":null}})";
        QTest::newRow("data as a list") << R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":[1]}})";
        QTest::newRow("a list") << R"([{"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null}}])";
        // One closing brace is missing at the end. The packet is found by its brackets in the way
        // of large packets, so this shows that the rest of the answer is still checked.
        QTest::newRow("packet cut short")
            << R"({"jsonrpc":"2.0","id":4,"result":{"ok":true,"data":{"fields":[{"name":"A","type":"string","size":1}],"rows":[["x"]}})";
        QTest::newRow("text after the response")
            << R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null}} x)";
    }
    void malformedResponses()
    {
        QFETCH(QString, body);
        QVERIFY_THROWS_EXCEPTION(wire::WireError, wire::decodeResponse(body.toStdString()));
        // With 0 the way of large packets is tried for these bodies too. It must refuse what the
        // general reader refuses, or the size of an answer would decide whether it is valid.
        QVERIFY_THROWS_EXCEPTION(wire::WireError, wire::decodeResponse(body.toStdString(), 0));
    }
};

QTEST_GUILESS_MAIN(TestWire)
#include "test_wire.moc"
