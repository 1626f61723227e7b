// The packet writer's texts: the same JSON string RapidJSON's validating writer gives for every valid
// UTF-8 input, a refusal for every malformed one, and widths counted in UTF-16 units as the client
// counts them.
#include "core/errors.h"
#include "server/rdm/packet_writer.h"

#include <QtTest>
#include <rapidjson/writer.h>

#include <string>

using qrv::server::PacketWriter;

namespace {

// What RapidJSON writes for s, or nothing when it refuses it.
std::optional<std::string> reference(const std::string& s)
{
    rapidjson::StringBuffer buffer;
    // The validate flag makes String return false on malformed UTF-8. Without it the writer would
    // copy bad bytes through, and the malformed rows would have no refusal to compare with.
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>
        w(buffer);
    // The explicit length keeps an embedded NUL as part of the text instead of ending it there.
    if (!w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())))
        return std::nullopt;
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus _data and runs it once per row of
// that table; packetText has no table and runs once.
class TestPacketWriter : public QObject {
    Q_OBJECT
private slots:
    void jsonString_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("valid");
        // Expected width in UTF-16 units. Malformed rows carry 0, which is not used because
        // jsonString returns before reading it.
        QTest::addColumn<int>("units");
        QTest::newRow("empty") << QByteArray() << true << 0;
        QTest::newRow("ascii") << QByteArray("Observação") << true << 10;
        // Width counts the text before escaping: seven units here, although the two backslashes
        // added in JSON make it nine characters between the quotes.
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c/d") << true << 7;
        QTest::newRow("named controls") << QByteArray("\b\f\n\r\t") << true << 5;
        QTest::newRow("other controls") << QByteArray("\x01\x1f\x7f", 3) << true << 3;
        // Without the length 3, QByteArray would stop at the NUL and hold just "a".
        QTest::newRow("nul") << QByteArray("a\0b", 3) << true << 3;
        // Nine bytes, but 1 + 1 + 2 = 4 units.
        QTest::newRow("two, three, four bytes") << QByteArray("ç€😀") << true << 4; // a surrogate pair
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true << 2;
        QTest::newRow("longer than eight bytes") << QByteArray("abcdefghijç") << true << 11;
        QTest::newRow("lone continuation") << QByteArray("a\x80") << false << 0;
        // Both overlong rows spell "/" (0x2F) in more bytes than it needs, a form UTF-8 forbids.
        QTest::newRow("overlong two bytes") << QByteArray("\xC0\xAF") << false << 0;
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false << 0;
        // These bytes would decode to U+D800, half of a surrogate pair, which is not a character
        // on its own.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false << 0;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << 0;
        // The first two of the three bytes of "€", so the sequence runs past the end of the input.
        QTest::newRow("truncated at the end") << QByteArray("ab\xE2\x82") << false << 0;
        QTest::newRow("Latin-1 byte") << QByteArray("Jo\xE3o") << false << 0;
        QTest::newRow("bad after eight ASCII bytes") << QByteArray("abcdefgh\xFF") << false << 0;
    }
    // A one-cell packet with the text: the cell is RapidJSON's string, or the packet is refused; a
    // field exactly as wide as the text takes it, one unit narrower refuses it.
    void jsonString()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, valid);
        QFETCH(int, units);
        const std::string s(input.constData(), static_cast<std::size_t>(input.size()));
        const auto expected = reference(s);
        // A mismatch with the table ends the test here, so past this point expected holds a value
        // exactly when valid is true.
        QCOMPARE(expected.has_value(), valid);
        // 100 is wider than any row of the table, so a refusal below comes from the encoding and
        // not from the width.
        const PacketWriter::Layout wide{{"DSOBS", PacketWriter::Kind::String, 100}};
        PacketWriter w(wide);
        try {
            w.addRow({std::string_view(s)});
            QVERIFY2(valid, "accepted");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(!valid, qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("não é UTF-8")), qPrintable(e.text()));
            // Malformed rows end here; the code below dereferences expected and relies on this.
            return;
        }
        // The header runs up to the opened rows array; the brackets added here open the row, then
        // close the row, the array and the packet.
        QCOMPARE(w.finish().packetJson(), wide.header() + "[" + *expected + "]]}");
        // The empty text has 0 units, so its field is given width 1.
        const PacketWriter::Layout exact{{"DSOBS", PacketWriter::Kind::String, std::max(units, 1)}};
        PacketWriter fits(exact);
        fits.addRow({std::string_view(s)});
        // The empty text has no narrower field to try. "Observação", with 10 units, passes at
        // width 10 and must throw at 9.
        if (units > 0) {
            const PacketWriter::Layout narrower{{"DSOBS", PacketWriter::Kind::String, units - 1}};
            PacketWriter tooNarrow(narrower);
            QVERIFY_THROWS_EXCEPTION(qrv::core::Error, tooNarrow.addRow({std::string_view(s)}));
        }
    }

    // Width and encoding are checked on every stored text; the width is told first.
    void storedTextRefused_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("why");
        QTest::newRow("too long") << QByteArray("abcd") << QStringLiteral("mais de 3 caracteres");
        // This value breaks both rules, so the expected message pins which check reports first.
        QTest::newRow("too long and not UTF-8")
            << QByteArray("abc\xE3") << QStringLiteral("mais de 3 caracteres");
        // Two bytes fit the width of 3, leaving the encoding as the sole reason to refuse.
        QTest::newRow("not UTF-8") << QByteArray("a\xE3") << QStringLiteral("não é UTF-8");
    }
    void storedTextRefused()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, why);
        static const PacketWriter::Layout layout{{"CDTESTE", PacketWriter::Kind::String, 3}};
        PacketWriter w(layout);
        const std::string text(value.constData(), static_cast<std::size_t>(value.size()));
        try {
            w.addRow({std::string_view(text)});
            QFAIL("accepted");
        } catch (const qrv::core::Error& e) {
            QVERIFY2(e.text().contains(why), qPrintable(e.text()));
            // The message must also name the field, so the user can tell which column was refused.
            QVERIFY(e.text().contains(QLatin1String("CDTESTE")));
        }
    }

    void packetText()
    {
        static const PacketWriter::Layout layout{{"CDCAND", PacketWriter::Kind::String, 12},
                                                 {"DTTESTCAND", PacketWriter::Kind::Date, 0}};
        PacketWriter w(layout);
        w.addRow({std::string_view("0001"), std::string_view("2025-01-10")});
        // An absent value becomes a bare null, and the space between date and time becomes "T";
        // the date alone in the row before gains "T00:00:00".
        w.addRow({std::nullopt, std::string_view("2025-01-11 08:30:00")});
        QCOMPARE(
            w.finish().packetJson(),
            std::string(R"({"fields":[{"name":"CDCAND","type":"string","size":12},)"
                        R"({"name":"DTTESTCAND","type":"datetime"}],"rows":[["0001","2025-01-10T00:00:00"],)"
                        R"([null,"2025-01-11T08:30:00"]]})"));
    }
};

// The tests need no application object. The moc include after this supplies the meta-object code
// for a Q_OBJECT class declared in a .cpp file.
QTEST_APPLESS_MAIN(TestPacketWriter)
#include "test_packet_writer.moc"
