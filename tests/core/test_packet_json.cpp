/*
 * Checks the JSON form of packets and change sets: what is encoded must decode to the same data,
 * and bad text must be refused with a precise message. Packet text has three readers,
 * decodePacket, ClientDataSet::setDataJson and ClientDataSet::setData with a packet value, and
 * much of the code holds them against each other. Fixed samples cover the known rules, random
 * damage to those samples looks for disagreements, and packets of several megabytes exercise the
 * load that works in parts. Refusals are expected as DecodeError when reading and as Error when
 * encoding.
 */
#include "core/client_data_set.h"
#include "core/errors.h"
#include "core/packet_json.h"

#include "locale_scope.h"

#include <QTest>
#include <random>

using namespace qrv::core;

class TestPacketJson : public QObject {
    Q_OBJECT
private slots:
    void packetRoundTrip_data();
    void packetRoundTrip();
    void canonicalText_data();
    void canonicalText();
    void decodeAccepts_data();
    void decodeAccepts();
    void decodeRefuses_data();
    void decodeRefuses();
    void encodeRefuses();
    void changeSetRoundTrip();
    void changeSetRefuses_data();
    void changeSetRefuses();
    void fuzzPackets();
    void fuzzChangeSets();
    void largePacketsLoadAsInOnePass_data();
    void largePacketsLoadAsInOnePass();
};

namespace {

QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC);
}

// Gathers cells that are easy to lose on the way: quotes, a line break and an emoji in text, a
// date before the OLE epoch, both ends of the 32-bit range, a very large float, and an empty
// string beside a null one.
Packet samplePacket()
{
    Packet p;
    p.fields = {{"CDCAND", FieldType::String, 12},
                {"DTAVALCAND", FieldType::DateTime, 0},
                {"NRORDEM", FieldType::Integer, 0},
                {"VLNOTA", FieldType::Float, 0}};
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, and
    // its negation would put a wider type into the QVariant.
    p.rows = {{QString("000123"), at(2026, 11, 30), 7, 8.25},
              {QString::fromUtf8("João \"Zé\"\n😀"), at(1899, 12, 29, 6), -2147483647 - 1, 0.1},
              {QString(""), QVariant(), QVariant(), QVariant()},
              {QVariant(), at(9999, 12, 31, 23, 59, 59), 2147483647, -1e300}};
    return p;
}

// Must stay in the exact form the encoder writes, with no spaces, its key order and a size on
// strings only, because canonicalText compares it byte for byte. It is also the text that
// fuzzPackets damages.
const char* kSample =
    R"({"fields":[{"name":"A","type":"string","size":3},{"name":"D","type":"datetime"},)"
    R"({"name":"I","type":"integer"},{"name":"F","type":"float"}],)"
    R"("rows":[["abc","2026-11-30T00:00:00",1,1.5],[null,null,null,null],["","2026-01-01T10:20:30",-5,2.25]]})";

// Shows which lists go with which operation: insert has only new values, delete only old ones,
// modify both. Like the packet sample, it must match the encoder's output exactly.
const char* kSampleChanges =
    R"({"fields":[{"name":"A","type":"string","size":3},{"name":"D","type":"datetime"}],)"
    R"("changes":[{"op":"insert","new":["abc","2026-11-30T00:00:00"]},)"
    R"({"op":"modify","old":["x",null],"new":["y","2026-01-01T00:00:00"]},{"op":"delete","old":["z",null]}]})";

// Only DecodeError counts as a refusal. Another kind of exception passes through and fails the
// calling test.
bool decodes(const std::string& text, QString* error = nullptr)
{
    try {
        decodePacket(text);
        return true;
    } catch (const DecodeError& e) {
        if (error)
            *error = e.text();
        return false;
    }
}

} // namespace

// Dates and numbers travel in one form whatever the default locale of the machine.
void TestPacketJson::packetRoundTrip_data()
{
    QTest::addColumn<QString>("locale");
    for (const QString& locale : qrv::test::defaultLocales())
        qrv::test::localeRow(locale, "sample");
}

void TestPacketJson::packetRoundTrip()
{
    QRV_IN_ROW_LOCALE();
    const Packet p = samplePacket();
    const Packet back = decodePacket(encodePacket(p));
    QCOMPARE(back.fields, p.fields);
    // A failed QCOMPARE leaves the function, so this check keeps the loops below from indexing
    // past a shorter result.
    QCOMPARE(back.rows.size(), p.rows.size());
    for (size_t r = 0; r < p.rows.size(); ++r)
        for (size_t c = 0; c < p.fields.size(); ++c) {
            QCOMPARE(back.rows[r][c], p.rows[r][c]);
            QCOMPARE(back.rows[r][c].isValid(), p.rows[r][c].isValid()); // "" and null stay apart
        }
}

void TestPacketJson::canonicalText_data()
{
    // Needs the same single locale column, so the table is shared.
    packetRoundTrip_data();
}

void TestPacketJson::canonicalText()
{
    QRV_IN_ROW_LOCALE();
    // Starts from text, unlike the round trip above, so it pins the spelling itself: a change in
    // key order or number format that still decodes would fail here.
    QCOMPARE(encodePacket(decodePacket(kSample)), std::string(kSample));
    QCOMPARE(encodeChangeSet(decodeChangeSet(kSampleChanges)), std::string(kSampleChanges));
}

void TestPacketJson::decodeAccepts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("rows");
    QTest::newRow("no rows") << QByteArray(R"({"fields":[{"name":"A","type":"integer"}],"rows":[]})") << 0;
    // The keys inside a field may come in any order; here type precedes name.
    QTest::newRow("whitespace around")
        << QByteArray(" \n{ \"fields\" : [ {\"type\":\"integer\",\"name\":\"A\"} ] , \"rows\":[[1]] }\n ")
        << 1;
    // Field sizes count UTF-16 code units: "ção" is 5 bytes but 3 units; an emoji is 2 units.
    QTest::newRow("accents within size")
        << QByteArray(R"({"fields":[{"name":"A","type":"string","size":3}],"rows":[["ção"]]})") << 1;
    QTest::newRow("emoji needs two")
        << QByteArray(R"({"fields":[{"name":"A","type":"string","size":2}],"rows":[["😀"]]})") << 1;
    // The two escapes form one surrogate pair, which takes two units just like the emoji written
    // directly.
    QTest::newRow("escaped emoji")
        << QByteArray(R"({"fields":[{"name":"A","type":"string","size":2}],"rows":[["\ud83d\ude00"]]})") << 1;
    // The last number is 2^64 - 1, beyond the signed 64-bit range, and must still be accepted as a
    // float.
    QTest::newRow("integer into float")
        << QByteArray(R"({"fields":[{"name":"F","type":"float"}],"rows":[[3],[-4],[18446744073709551615]]})")
        << 3;
    QTest::newRow("size on a date is ignored")
        << QByteArray(R"({"fields":[{"name":"D","type":"datetime","size":8}],"rows":[]})") << 0;
}

void TestPacketJson::decodeAccepts()
{
    QFETCH(QByteArray, json);
    QFETCH(int, rows);
    // The std::string keeps the length of the array, so the decoder gets the whole text and not
    // just the part up to a zero byte.
    const Packet p = decodePacket(json.toStdString());
    QCOMPARE(static_cast<int>(p.rows.size()), rows);
}

void TestPacketJson::decodeRefuses_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    // An unfinished packet with a text field of size 2 and a date field. Rows that use it append
    // their own list of rows and the closing brace.
    const QByteArray f1 =
        R"({"fields":[{"name":"A","type":"string","size":2},{"name":"D","type":"datetime"}],"rows":)";
    QTest::newRow("empty text") << QByteArray() << "texto vazio";
    QTest::newRow("not an object") << QByteArray("[1,2]") << "deve ser um objeto";
    QTest::newRow("unknown type") << QByteArray(R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})")
                                  << "tipo desconhecido \"blob\" no campo 'A'";
    QTest::newRow("string without size")
        << QByteArray(R"({"fields":[{"name":"A","type":"string"}],"rows":[]})")
        << "campo 'A' do tipo string sem tamanho";
    QTest::newRow("field without name")
        << QByteArray(R"({"fields":[{"type":"integer"}],"rows":[]})") << "sem nome";
    QTest::newRow("field repeated")
        << QByteArray(R"({"fields":[{"name":"A","type":"integer"},{"name":"A","type":"float"}],"rows":[]})")
        << "campo 'A' repetido";
    QTest::newRow("no fields") << QByteArray(R"({"fields":[],"rows":[]})") << "não tem campos";
    // A packet's cells are checked against their field while being read, so the fields have to
    // come first. Change sets have no such order.
    QTest::newRow("rows before fields")
        << QByteArray(R"({"rows":[],"fields":[{"name":"A","type":"integer"}]})")
        << "\"fields\" deve vir antes de \"rows\"";
    QTest::newRow("missing rows") << QByteArray(R"({"fields":[{"name":"A","type":"integer"}]})")
                                  << "falta a lista \"rows\"";
    QTest::newRow("unknown key") << QByteArray(
                                        R"({"fields":[{"name":"A","type":"integer"}],"rows":[],"x":1})")
                                 << "chave inesperada \"x\"";
    QTest::newRow("short row") << f1 + R"([["ab"]]})"
                               << "linha 1 tem 1 valores, esperados 2";
    // The first row is complete, so the message has to name row 2: rows are counted from 1.
    QTest::newRow("long row") << f1 + R"([["ab",null],["ab",null,null]]})"
                              << "linha 2 tem mais de 2 valores";
    QTest::newRow("row not a list") << f1 + R"([{"A":1}]})"
                                    << "linha 1 não é uma lista";
    QTest::newRow("text too long") << f1 + R"([["abc",null]]})"
                                   << "linha 1, campo 'A': texto com 3 caracteres excede o tamanho 2";
    QTest::newRow("emoji too long")
        << QByteArray(R"({"fields":[{"name":"A","type":"string","size":1}],"rows":[["😀"]]})")
        << "texto com 2 caracteres excede o tamanho 1";
    QTest::newRow("malformed date") << f1 + R"([["ab","2026-13-01T00:00:00"]]})"
                                    << "linha 1, campo 'D': data malformada \"2026-13-01T00:00:00\"";
    QTest::newRow("date as number") << f1 + R"([["ab",46000]]})"
                                    << "campo 'D': esperado uma data";
    QTest::newRow("number as text") << f1 + R"([[12,null]]})"
                                    << "campo 'A': esperado um texto";
    QTest::newRow("boolean") << f1 + R"([[true,null]]})"
                             << "campo 'A': esperado um texto";
    QTest::newRow("nested list") << f1 + R"([[["a"],null]]})"
                                 << "valor não pode ser uma lista";
    QTest::newRow("integer with fraction")
        << QByteArray(R"({"fields":[{"name":"I","type":"integer"}],"rows":[[1.5]]})")
        << "campo 'I': esperado um número inteiro";
    // One more than 2147483647, the largest 32-bit integer.
    QTest::newRow("integer beyond 32 bits")
        << QByteArray(R"({"fields":[{"name":"I","type":"integer"}],"rows":[[2147483648]]})")
        << "fora do intervalo de 32 bits";
    QTest::newRow("truncated") << f1 + R"([["ab",null],)"
                               << "JSON malformado";
    // The packet is complete after the first brace; a second JSON value behind it is still an
    // error.
    QTest::newRow("trailing content") << f1 + R"([]} {})"
                                      << "há conteúdo depois do fim";
    QTest::newRow("invalid UTF-8") << f1 + "[[\"\xff\",null]]}"
                                   << "linha 1: texto com codificação UTF-8 inválida";
    // C0 AF is a two-byte spelling of the slash, which UTF-8 allows only as one byte.
    QTest::newRow("overlong UTF-8") << f1 + "[[\"\xc0\xaf\",null]]}"
                                    << "codificação UTF-8 inválida";
    // ED A0 80 would be the code point D800, half of a surrogate pair, which UTF-8 must not
    // encode.
    QTest::newRow("encoded surrogate") << f1 + "[[\"\xed\xa0\x80\",null]]}"
                                       << "codificação UTF-8 inválida";
    // Pure ASCII in the file, but the escape names the second half of a pair with no first half,
    // so it is refused like a badly encoded byte.
    QTest::newRow("escaped lone surrogate") << f1 + R"([["\udc00",null]]})"
                                            << "codificação UTF-8 inválida";
    QTest::newRow("invalid UTF-8 in a name")
        << QByteArray("{\"fields\":[{\"name\":\"\xe9\",\"type\":\"integer\"}],\"rows\":[]}")
        << "codificação UTF-8 inválida";
    QTest::newRow("NUL inside") << QByteArray(f1 + "[]}\0 garbage", f1.size() + 12) << "caractere nulo";
}

void TestPacketJson::decodeRefuses()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!decodes(json.toStdString(), &error));
    // Each message carries the same prefix; the table holds only the part that tells the cases
    // apart.
    QVERIFY2(error.startsWith(QStringLiteral("Pacote inválido: ")), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // The streaming load into a data set refuses the same text with the same words.
    ClientDataSet ds;
    try {
        // Passes the length explicitly, so the reader sees the same bytes as decodePacket, zero
        // bytes included.
        ds.setDataJson(std::string_view(json.constData(), static_cast<size_t>(json.size())));
        QFAIL("setDataJson accepted it");
    } catch (const DecodeError& e) {
        // Compares the whole message, so row number, field name and wording must be the same for
        // both readers, not just the fragment in the table.
        QCOMPARE(e.text(), error);
    }
    // And so does the load of a packet value, which reads its text as NUL-terminated.
    try {
        ds.setData(Value::packet(json.toStdString()));
        QFAIL("setData accepted it");
    } catch (const DecodeError& e) {
        QCOMPARE(e.text(), error);
    }
}

void TestPacketJson::encodeRefuses()
{
    Packet p;
    p.fields = {{"A", FieldType::String, 2}};
    // Three characters against a size of 2: the encoder applies the same limit as the decoder, so
    // it does not write a packet that would be refused on reading.
    p.rows = {{QString("abc")}};
    QVERIFY_THROWS_EXCEPTION(Error, encodePacket(p));
    // The text now fits, and the second value has no field to belong to.
    p.rows = {{QString("ab"), QString("extra")}};
    QVERIFY_THROWS_EXCEPTION(Error, encodePacket(p));
    p.fields = {{"I", FieldType::Integer, 0}};
    p.rows = {{QString("x")}};
    QVERIFY_THROWS_EXCEPTION(Error, encodePacket(p));
    // Values a reader hands over as text are read for their type.
    p.fields = {{"D", FieldType::DateTime, 0}, {"I", FieldType::Integer, 0}};
    // Day-first text becomes an ISO date, "12" loses its quotes, a QDate gets midnight as its
    // time, and an empty text in an integer field becomes null.
    p.rows = {{QString("05/03/2026"), QString("12")}, {QDate(2026, 3, 6), QString("")}};
    QCOMPARE(encodePacket(p),
             std::string(R"({"fields":[{"name":"D","type":"datetime"},{"name":"I","type":"integer"}],)"
                         R"("rows":[["2026-03-05T00:00:00",12],["2026-03-06T00:00:00",null]]})"));
}

void TestPacketJson::changeSetRoundTrip()
{
    ChangeSet cs;
    cs.fields = samplePacket().fields;
    const auto rows = samplePacket().rows;
    // The side an operation does not use is left as an empty list, which is different from a row
    // of nulls, and it must come back empty.
    cs.changes = {{Change::Op::Insert, {}, rows[0]},
                  {Change::Op::Modify, rows[1], rows[2]},
                  {Change::Op::Delete, rows[3], {}}};
    const ChangeSet back = decodeChangeSet(encodeChangeSet(cs));
    QCOMPARE(back.fields, cs.fields);
    // Guards the indexing in the loop, as the comparison leaves the function on failure.
    QCOMPARE(back.changes.size(), cs.changes.size());
    for (size_t i = 0; i < cs.changes.size(); ++i) {
        QCOMPARE(back.changes[i].op, cs.changes[i].op);
        QCOMPARE(back.changes[i].oldValues, cs.changes[i].oldValues);
        QCOMPARE(back.changes[i].newValues, cs.changes[i].newValues);
    }
    // Field positions count from 0, so the second field is 1.
    QCOMPARE(back.fieldIndex("DTAVALCAND"), 1);
    // Key order is free in a change set.
    const ChangeSet reordered = decodeChangeSet(
        R"({"changes":[{"new":[1],"op":"insert"}],"fields":[{"type":"integer","name":"I"}]})");
    // The changes came before the fields in that text, so their cells could only be typed once the
    // fields were known.
    QCOMPARE(reordered.changes.at(0).newValues.at(0), QVariant(1));
}

void TestPacketJson::changeSetRefuses_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    // An unfinished change set with one text field of size 2, completed by the rows that use it.
    const QByteArray f = R"({"fields":[{"name":"A","type":"string","size":2}],"changes":)";
    QTest::newRow("unknown op") << f + R"([{"op":"upsert","new":["a"]}]})"
                                << "operação desconhecida \"upsert\"";
    QTest::newRow("modify without old") << f + R"([{"op":"modify","new":["a"]}]})"
                                        << "não correspondem à operação";
    // A superfluous list is refused just like a missing one: the lists present must be exactly
    // those of the operation.
    QTest::newRow("insert with old") << f + R"([{"op":"insert","old":["a"],"new":["a"]}]})"
                                     << "não correspondem à operação";
    QTest::newRow("delete without old") << f + R"([{"op":"delete"}]})"
                                        << "não correspondem à operação";
    QTest::newRow("no op") << f + R"([{"new":["a"]}]})"
                           << "sem \"op\"";
    // Two values for one field; the expected width comes from the field list, as it does for
    // packet rows.
    QTest::newRow("wrong width") << f + R"([{"op":"insert","new":["a","b"]}]})"
                                 << "esperados 1";
    QTest::newRow("text too long") << f + R"([{"op":"delete","old":["abc"]}]})"
                                   << "excede o tamanho 2";
    QTest::newRow("no changes") << QByteArray(R"({"fields":[{"name":"A","type":"integer"}]})")
                                << "falta a lista \"changes\"";
    QTest::newRow("rows instead") << QByteArray(R"({"fields":[{"name":"A","type":"integer"}],"rows":[]})")
                                  << "chave inesperada \"rows\"";
    // 100000 open brackets must end in an ordinary decode error. A parser that recursed once per
    // bracket could run out of stack instead.
    QTest::newRow("deep nesting") << QByteArray(100000, '[') << "JSON malformado";
}

void TestPacketJson::changeSetRefuses()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    try {
        decodeChangeSet(json.toStdString());
        QFAIL("accepted");
    } catch (const DecodeError& e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Pacote inválido: ")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(message), qPrintable(e.text()));
    }
}

namespace {

// Random damage to a valid text: cut it, flip, insert or delete bytes, or splice in JSON tokens.
std::string mutate(const std::string& base, std::mt19937& rng)
{
    // Pieces that random bytes would hardly ever form: an overflowing number, an escaped NUL, half
    // a surrogate pair, broken UTF-8, a negative size, a date that does not exist and an integer
    // over 32 bits.
    static const char* tokens[] = {"[",
                                   "]",
                                   "{",
                                   "}",
                                   ",",
                                   ":",
                                   "\"",
                                   "null",
                                   "true",
                                   "1e999",
                                   "-0",
                                   "\"\\u0000\"",
                                   "\"\\ud800\"",
                                   "\"fields\"",
                                   "\"rows\"",
                                   "\"type\":\"string\"",
                                   "\"size\":-1",
                                   "\xc3",
                                   "\xff",
                                   "2026-02-30T00:00:00",
                                   "\"2026-11-30T00:00:00\"",
                                   "9999999999"};
    std::string s = base;
    // One to four edits. The loop ends early when a cut at position 0 has emptied the text.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        // The position may equal the size, which lets insertions append. Overwriting and erasing
        // therefore check it first.
        const size_t at = rng() % (s.size() + 1);
        switch (rng() % 5) {
        case 0:
            s.resize(at);
            break;
        case 1:
            if (at < s.size())
                s[at] = static_cast<char>(rng() % 256);
            break;
        case 2:
            s.insert(at, 1, static_cast<char>(rng() % 256));
            break;
        case 3:
            if (at < s.size())
                s.erase(at, 1 + rng() % 8);
            break;
        default:
            // Takes the raw output of the generator with a modulus. The standard fixes the
            // sequence of mt19937 but not that of its distributions, so the choices repeat across
            // libraries.
            s.insert(at, tokens[rng() % std::size(tokens)]);
            break;
        }
    }
    return s;
}

} // namespace

void TestPacketJson::fuzzPackets()
{
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(20261218);
    const std::string base = kSample;
    std::vector<std::string> inputs;
    // The last step, n equal to the size, adds the undamaged sample.
    for (size_t n = 0; n <= base.size(); ++n)
        inputs.push_back(base.substr(0, n)); // every truncation
    for (int i = 0; i < 20000; ++i)
        inputs.push_back(mutate(base, rng));
    for (int i = 0; i < 500; ++i) {
        // Noise of 0 to 63 bytes, with no trace of the sample left in it.
        std::string junk(rng() % 64, '\0');
        for (char& c : junk)
            c = static_cast<char>(rng() % 256);
        inputs.push_back(junk);
    }
    int accepted = 0;
    // Both data sets are reused for all inputs, so a load that succeeds must also replace whatever
    // earlier loads, refused ones included, left behind.
    ClientDataSet ds; // no persistent fields: takes any layout, so it must agree with decodePacket
    ClientDataSet fromValue;
    for (const std::string& text : inputs) {
        bool packetOk = false;
        Packet p;
        try {
            p = decodePacket(text);
            packetOk = true;
        } catch (const DecodeError&) {
        }
        bool loadOk = false;
        try {
            ds.setDataJson(text);
            loadOk = true;
        } catch (const DecodeError&) {
        }
        // Only the outcome is compared for refused texts; the messages are covered by
        // decodeRefuses.
        QVERIFY2(packetOk == loadOk, text.c_str());
        // A packet value's text is read through the NUL-terminated stream: the same outcome, the
        // same cells.
        bool valueOk = false;
        try {
            fromValue.setData(Value::packet(text));
            valueOk = true;
        } catch (const DecodeError&) {
        }
        QVERIFY2(valueOk == loadOk, text.c_str());
        if (!packetOk)
            continue;
        ++accepted;
        QCOMPARE(ds.recordCount(), static_cast<int>(p.rows.size()));
        QCOMPARE(fromValue.recordCount(), ds.recordCount());
        // Records count from 1 and fields from 0.
        for (int r = 1; r <= ds.recordCount(); ++r)
            for (int f = 0; f < ds.fieldCount(); ++f)
                QCOMPARE(fromValue.valueAt(r, f), ds.valueAt(r, f));
        // What was accepted encodes back to a text that decodes to the same packet.
        const Packet again = decodePacket(encodePacket(p));
        // This second decode stands outside the try blocks, so a refusal of the encoder's own
        // output fails the test.
        QCOMPARE(again.fields, p.fields);
        QCOMPARE(again.rows, p.rows);
    }
    // Without an accepted input the comparisons above would never have run. The undamaged sample
    // should provide at least one.
    QVERIFY(accepted > 0);
}

namespace {

// A packet of about 6 MB (over the size read in parts): every row's texts hold `text` (written as JSON), some
// cells null.
std::string largePacket(const std::string& text, const std::string& tail = "]}")
{
    // The sizes leave room for the row number in C and for up to 60 units in N, so a row breaks a
    // limit only when a test damages it.
    std::string s =
        R"({"fields":[{"name":"C","type":"string","size":12},{"name":"N","type":"string","size":60},)"
        R"({"name":"D","type":"datetime"},{"name":"I","type":"integer"}],"rows":[)";
    // Every third date and every fifth integer is null. For i = 7 and the text x the row is
    // ["7","x","2025-01-08T00:00:00",-59993]: the day is 1 + 7 % 9 = 8 and the integer is 7 -
    // 60000.
    for (int i = 0; i < 120000; ++i) {
        if (i)
            s += ',';
        s += "[\"" + std::to_string(i) + "\",\"" + text + "\"," +
             (i % 3 ? "\"2025-01-0" + std::to_string(1 + i % 9) + "T00:00:00\"" : std::string("null")) + "," +
             (i % 5 ? std::to_string(i - 60000) : std::string("null")) + "]";
    }
    return s + tail;
}

} // namespace

// A large packet value is read in parts on several threads, cut at guessed row boundaries: the
// same rows as the load in one pass, or the same error, wherever the guesses fall.
void TestPacketJson::largePacketsLoadAsInOnePass_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain texts") << QByteArray::fromStdString(largePacket("Ana Paula Souza"));
    QTest::newRow("row ends inside the texts") << QByteArray::fromStdString(largePacket("a],[\\\"],[\\\\"));
    // The usual boundary without spaces no longer occurs, so a search for it finds nothing to cut
    // at.
    QTest::newRow("spaces between the rows")
        << QByteArray::fromStdString(largePacket("x")).replace("],[", "] , [");
    QTest::newRow("spaces at the end") << QByteArray::fromStdString(largePacket("x", "] \n} \n"));
    // Turns the text of row 119991 into a number. The reported row must count from the start of
    // the packet and not from the start of a part. The quotes in the pattern keep it from matching
    // the integer column.
    QTest::newRow("a bad cell late")
        << QByteArray::fromStdString(largePacket("x")).replace("\"119990\"", "119990");
    QTest::newRow("a short row late")
        << QByteArray::fromStdString(largePacket("x")).replace("\"119990\",\"x\",", "\"119990\",");
    // Row 11 gets 61 characters for a size of 60, so the error lies near the beginning while later
    // parts are fine.
    QTest::newRow("a text too long early")
        << QByteArray::fromStdString(largePacket("x"))
               .replace("\"10\",\"x\"", "\"10\",\"" + QByteArray(61, 'y') + "\"");
    // The length of 4 is given because the array holds a zero byte, which would otherwise end it.
    // The packet value is read as NUL-terminated, yet must report the same error.
    QTest::newRow("a NUL inside")
        << QByteArray::fromStdString(largePacket("x")).replace("\"50000\"", QByteArray("\"5\0\"", 4));
    // The rows themselves are valid; the unexpected key shows up only after the last of them.
    QTest::newRow("content after the rows") << QByteArray::fromStdString(largePacket("x", "],\"x\":[]}"));
    // Removes the bracket of the last row, that of the list and the final brace.
    QTest::newRow("cut short") << QByteArray::fromStdString(largePacket("x")).chopped(3);
}
void TestPacketJson::largePacketsLoadAsInOnePass()
{
    QFETCH(QByteArray, json);
    const std::string text = json.toStdString();
    ClientDataSet once, parts;
    QString onceError, partsError;
    // The load in one pass sets the expectation: the table does not say which packets are refused,
    // only that both loads must agree.
    try {
        once.setDataJson(text);
    } catch (const Error& e) {
        onceError = e.text();
    }
    try {
        parts.setData(Value::packet(text));
    } catch (const Error& e) {
        partsError = e.text();
    }
    QCOMPARE(partsError, onceError);
    // After matching refusals there are no rows to compare.
    if (!onceError.isEmpty())
        return;
    QCOMPARE(parts.recordCount(), once.recordCount());
    // Compares 480000 cells with a plain test and builds a message only for the first difference,
    // naming the row from 1 and the field from 0.
    for (int r = 1; r <= once.recordCount(); ++r)
        for (int f = 0; f < once.fieldCount(); ++f)
            if (parts.valueAt(r, f) != once.valueAt(r, f))
                QFAIL(qPrintable(QStringLiteral("row %1, field %2").arg(r).arg(f)));
}

void TestPacketJson::fuzzChangeSets()
{
    std::mt19937 rng(7);
    const std::string base = kSampleChanges;
    std::vector<std::string> inputs;
    // Every prefix of the sample, from the empty text to the complete one.
    for (size_t n = 0; n <= base.size(); ++n)
        inputs.push_back(base.substr(0, n));
    for (int i = 0; i < 20000; ++i)
        inputs.push_back(mutate(base, rng));
    for (const std::string& text : inputs) {
        // A damaged text may be refused, but only with DecodeError; another exception ends the
        // test as a failure. What is accepted is encoded and read again, and must keep its number
        // of changes.
        try {
            const ChangeSet cs = decodeChangeSet(text);
            const ChangeSet again = decodeChangeSet(encodeChangeSet(cs));
            QCOMPARE(again.changes.size(), cs.changes.size());
        } catch (const DecodeError&) {
        }
    }
}

// Supplies a main function with a QCoreApplication, so the test needs no display. The moc file is
// included because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestPacketJson)
#include "test_packet_json.moc"
