#pragma once
#include "dates.h"
#include "errors.h"
#include "packet.h"
#include "utf8.h"

#include <QString>
#include <cstdint>
#include <limits>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>
#include <string>
#include <string_view>
#include <vector>

// Private to qrvcore: the streaming packet decoder shared by decodePacket and
// ClientDataSet::setDataJson. The reader validates; the sink only stores.
namespace qrv::core::detail {

// Full-precision numbers. UTF-8 is checked by the reader on each decoded text (validUtf8), which
// is much faster than RapidJSON's per-character validation and also refuses escaped lone
// surrogates.
inline constexpr unsigned kPacketParseFlags = rapidjson::kParseFullPrecisionFlag;

// A bounded RapidJSON input stream over a string_view (StringStream would stop at the first NUL
// and needs a terminator). After parsing, atEnd() tells a stray NUL from the real end.
class ViewStream {
public:
    using Ch = char;
    explicit ViewStream(std::string_view s) : m_begin(s.data()), m_cur(s.data()), m_end(s.data() + s.size())
    {
    }
    Ch Peek() const { return m_cur != m_end ? *m_cur : '\0'; }
    Ch Take() { return m_cur != m_end ? *m_cur++ : '\0'; }
    size_t Tell() const { return static_cast<size_t>(m_cur - m_begin); }
    bool atEnd() const { return m_cur == m_end; }
    // Read-only stream.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    const char* m_begin;
    const char* m_cur;
    const char* m_end;
};

// "Pacote inválido: <detail>."
QString invalidPacket(const QString& detail);
// The reason of a RapidJSON syntax error, in Portuguese, with its position.
QString syntaxError(rapidjson::ParseErrorCode code, size_t offset);
// The message for a NUL byte inside the text.
QString strayNulError(size_t offset);
QString badEncodingError(const QString& place);
// Checks a field definition as read from a packet; returns the error detail, empty when sound.
// size < 0: absent.
QString makeFieldDef(const QString* name, const std::string* type, qint64 size,
                     const std::vector<FieldDef>& prior, FieldDef& out);
// Error details of cells, shared by the streaming and the tree decoders. place: "linha 3",
// "alteração 2" (see rowPlace).
QString rowPlace(qint64 row);
QString rowWidthError(const QString& place, qint64 got, size_t want);
QString tooManyValuesError(const QString& place, size_t want);
QString cellTypeError(const QString& place, const FieldDef& def);
QString textTooLongError(const QString& place, const FieldDef& def, size_t length);
QString badDateError(const QString& place, const FieldDef& def, std::string_view text);
QString integerRangeError(const QString& place, const FieldDef& def);

// Sink concept:
//   QString onFields(const std::vector<FieldDef>&)  layout check; non-empty: DataSetError text
//   void beginRow(); void endRow();
//   void text(int col, const char* utf8, size_t bytes); void date(int col, double ole);
//   void integer(int col, qint32 v); void real(int col, double v); void null(int col);
//   void sizeHint(size_t rowsRead, size_t bytesRead, size_t totalBytes)  once, early in the rows
template <class Sink> class PacketReader {
public:
    explicit PacketReader(Sink& sink) : m_sink(sink) {}

    // Throws DecodeError for a malformed packet, DataSetError when the sink refuses the layout.
    void read(std::string_view json)
    {
        ViewStream is(json);
        parse(is, json.size());
    }
    // The same for a text followed by a NUL (a std::string's): RapidJSON's own stream over it,
    // which has no end to check at each byte. Both hand a NUL inside the text to the parser as it
    // is, so a stray one fails the same way. (RapidJSON's SSE2 string scan is left off: it reads
    // the aligned 16 bytes around the end of the text, past the end of its allocation.)
    void readTerminated(const std::string& json)
    {
        rapidjson::StringStream is(json.c_str());
        parse(is, json.size());
    }

    // A load read in parts. readUpToRows reads a NUL-terminated text up to the opening bracket of
    // "rows" (the fields read and handed to the sink): the position just past it, or 0 when the
    // text is not read that far (the caller then reads it whole, to tell what is wrong).
    size_t readUpToRows(const std::string& json)
    {
        m_stopAtRows = true;
        rapidjson::StringStream is(json.c_str());
        m_tell = [](const void* stream) {
            return static_cast<const rapidjson::StringStream*>(stream)->Tell();
        };
        m_stream = &is;
        m_total = json.size();
        rapidjson::Reader reader;
        reader.Parse<kPacketParseFlags>(is, *this);
        return m_error.isEmpty() ? m_rowsAt : 0;
    }
    const std::vector<FieldDef>& fields() const { return m_fields; }
    // Reads the rows that lie in [from, to) of the text, each "[...]" and commas between them, as
    // rows of a packet of these fields: true when they were read and end exactly at `to`; false
    // when anything is amiss (the caller then reads the whole text, to tell what).
    // sizeFor: the bytes of rows the sink is to make room for (those of this part, or more).
    bool readRows(const std::string& json, size_t from, size_t to, const std::vector<FieldDef>& fields,
                  size_t sizeFor)
    {
        m_fields = fields;
        m_seenFields = m_seenRows = true;
        m_state = State::Rows;
        rapidjson::StringStream is(json.c_str());
        is.src_ += from;
        m_tell = [](const void* stream) {
            return static_cast<const rapidjson::StringStream*>(stream)->Tell();
        };
        m_stream = &is;
        m_base = from;
        m_total = sizeFor;
        rapidjson::Reader reader;
        const auto skipSpace = [&] {
            while (is.Peek() == ' ' || is.Peek() == '\n' || is.Peek() == '\r' || is.Peek() == '\t')
                is.Take();
        };
        for (;;) {
            skipSpace();
            if (is.Tell() >= to || is.Peek() != '[')
                return false;
            const rapidjson::ParseResult r =
                reader.Parse<kPacketParseFlags | rapidjson::kParseStopWhenDoneFlag>(is, *this);
            if (r.IsError() || !m_error.isEmpty() || is.Tell() > to)
                return false;
            skipSpace();
            if (is.Tell() == to)
                return true;
            if (is.Peek() != ',')
                return false;
            is.Take();
        }
    }

    // ---- RapidJSON handler ----
    bool Null()
    {
        if (m_state != State::Row)
            return unexpected();
        if (!nextCell())
            return false;
        m_sink.null(m_col++);
        return true;
    }
    bool Bool(bool)
    {
        if (m_state != State::Row)
            return unexpected();
        if (!nextCell())
            return false;
        return fail(cellTypeError(rowPlace(m_row), m_fields[m_col]));
    }
    bool Int(int v) { return Int64(v); }
    bool Uint(unsigned v) { return Uint64(v); }
    bool Int64(int64_t v)
    {
        if (m_state == State::FieldObj && m_key == Expect::Size)
            return setSize(v);
        if (m_state != State::Row)
            return unexpected();
        if (!nextCell())
            return false;
        const FieldDef& def = m_fields[m_col];
        if (def.type == FieldType::Integer) {
            if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
                return fail(integerRangeError(rowPlace(m_row), def));
            m_sink.integer(m_col++, static_cast<qint32>(v));
            return true;
        }
        if (def.type == FieldType::Float) {
            m_sink.real(m_col++, static_cast<double>(v));
            return true;
        }
        return fail(cellTypeError(rowPlace(m_row), def));
    }
    bool Uint64(uint64_t v)
    {
        if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return Int64(static_cast<int64_t>(v));
        if (m_state == State::FieldObj && m_key == Expect::Size)
            return fail(QStringLiteral("tamanho de campo inválido"));
        if (m_state != State::Row)
            return unexpected();
        if (!nextCell())
            return false;
        const FieldDef& def = m_fields[m_col];
        if (def.type == FieldType::Float) {
            m_sink.real(m_col++, static_cast<double>(v));
            return true;
        }
        if (def.type == FieldType::Integer)
            return fail(integerRangeError(rowPlace(m_row), def));
        return fail(cellTypeError(rowPlace(m_row), def));
    }
    bool Double(double v)
    {
        if (m_state != State::Row)
            return unexpected();
        if (!nextCell())
            return false;
        const FieldDef& def = m_fields[m_col];
        if (def.type != FieldType::Float)
            return fail(cellTypeError(rowPlace(m_row), def));
        m_sink.real(m_col++, v);
        return true;
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return unexpected(); }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        if (!validUtf8(s, n))
            return fail(badEncodingError(m_state == State::Row ? rowPlace(m_row)
                                                               : QStringLiteral("definição de campo")));
        if (m_state == State::FieldObj) {
            if (m_key == Expect::Name && !m_hasName) {
                m_name = QString::fromUtf8(s, static_cast<qsizetype>(n));
                m_hasName = true;
                m_key = Expect::None;
                return true;
            }
            if (m_key == Expect::Type && !m_hasType) {
                m_type.assign(s, n);
                m_hasType = true;
                m_key = Expect::None;
                return true;
            }
            return unexpected();
        }
        if (m_state != State::Row)
            return unexpected();
        if (!nextCell())
            return false;
        const FieldDef& def = m_fields[m_col];
        if (def.type == FieldType::String) {
            // Fewer bytes than the size can never be more code units than the size.
            if (n > static_cast<size_t>(def.size)) {
                const size_t units = utf16Length(s, n);
                if (units > static_cast<size_t>(def.size))
                    return fail(textTooLongError(rowPlace(m_row), def, units));
            }
            m_sink.text(m_col++, s, n);
            return true;
        }
        if (def.type == FieldType::DateTime) {
            double ole = 0;
            if (!dates::isoToOle(std::string_view(s, n), ole))
                return fail(badDateError(rowPlace(m_row), def, std::string_view(s, n)));
            m_sink.date(m_col++, ole);
            return true;
        }
        return fail(cellTypeError(rowPlace(m_row), def));
    }
    bool StartObject()
    {
        if (m_state == State::Root) {
            m_state = State::Top;
            return true;
        }
        if (m_state == State::FieldList) {
            m_state = State::FieldObj;
            m_hasName = m_hasType = false;
            m_size = -1;
            m_key = Expect::None;
            return true;
        }
        return unexpected();
    }
    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        const std::string_view k(s, n);
        if (!validUtf8(s, n))
            return fail(badEncodingError(QStringLiteral("chave")));
        if (m_state == State::Top) {
            if (k == "fields" && !m_seenFields)
                m_key = Expect::Fields;
            else if (k == "rows" && !m_seenRows) {
                if (!m_seenFields)
                    return fail(QStringLiteral("a lista \"fields\" deve vir antes de \"rows\""));
                m_key = Expect::Rows;
            } else
                return fail(QStringLiteral("chave inesperada \"%1\"").arg(QString::fromUtf8(s, n)));
            return true;
        }
        if (m_state == State::FieldObj) {
            if (k == "name")
                m_key = Expect::Name;
            else if (k == "type")
                m_key = Expect::Type;
            else if (k == "size" && m_size < 0)
                m_key = Expect::Size;
            else
                return fail(QStringLiteral("chave inesperada \"%1\" na definição de campo")
                                .arg(QString::fromUtf8(s, n)));
            return true;
        }
        return unexpected();
    }
    bool EndObject(rapidjson::SizeType)
    {
        if (m_state == State::FieldObj) {
            FieldDef def;
            const QString err = makeFieldDef(m_hasName ? &m_name : nullptr, m_hasType ? &m_type : nullptr,
                                             m_size, m_fields, def);
            if (!err.isEmpty())
                return fail(err);
            m_fields.push_back(std::move(def));
            m_state = State::FieldList;
            return true;
        }
        if (m_state == State::Top) {
            if (!m_seenFields)
                return fail(QStringLiteral("falta a lista \"fields\""));
            if (!m_seenRows)
                return fail(QStringLiteral("falta a lista \"rows\""));
            m_state = State::Done;
            return true;
        }
        return unexpected();
    }
    bool StartArray()
    {
        if (m_state == State::Top && m_key == Expect::Fields) {
            m_state = State::FieldList;
            m_seenFields = true;
            m_key = Expect::None;
            return true;
        }
        if (m_state == State::Top && m_key == Expect::Rows) {
            m_state = State::Rows;
            m_seenRows = true;
            m_key = Expect::None;
            if (m_stopAtRows) {
                m_rowsAt = m_tell(m_stream);
                return false;
            }
            return true;
        }
        if (m_state == State::Rows) {
            if (++m_row == kHintAfterRows)
                m_sink.sizeHint(static_cast<size_t>(m_row), m_tell(m_stream) - m_base, m_total);
            m_col = 0;
            m_state = State::Row;
            m_sink.beginRow();
            return true;
        }
        if (m_state == State::Row)
            return fail(QStringLiteral("linha %1: valor não pode ser uma lista").arg(m_row));
        return unexpected();
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (m_state == State::FieldList) {
            if (m_fields.empty())
                return fail(QStringLiteral("o pacote não tem campos"));
            const QString err = m_sink.onFields(m_fields);
            if (!err.isEmpty()) {
                m_layoutError = true;
                m_error = err;
                return false;
            }
            m_state = State::Top;
            return true;
        }
        if (m_state == State::Rows) {
            m_state = State::Top;
            return true;
        }
        if (m_state == State::Row) {
            if (static_cast<size_t>(m_col) != m_fields.size())
                return fail(rowWidthError(rowPlace(m_row), m_col, m_fields.size()));
            m_sink.endRow();
            m_state = State::Rows;
            return true;
        }
        return unexpected();
    }

private:
    template <class Stream> void parse(Stream& is, size_t size)
    {
        m_tell = [](const void* stream) { return static_cast<const Stream*>(stream)->Tell(); };
        m_stream = &is;
        m_total = size;
        rapidjson::Reader reader;
        const rapidjson::ParseResult r = reader.Parse<kPacketParseFlags>(is, *this);
        if (!m_error.isEmpty()) {
            if (m_layoutError)
                throw DataSetError(m_error);
            throw DecodeError(m_error);
        }
        if (r.IsError())
            throw DecodeError(syntaxError(r.Code(), r.Offset()));
        if (is.Tell() != size)
            throw DecodeError(strayNulError(is.Tell()));
    }

    enum class State { Root, Top, FieldList, FieldObj, Rows, Row, Done };
    static constexpr qint64 kHintAfterRows = 2048;
    enum class Expect { None, Fields, Rows, Name, Type, Size };

    bool fail(const QString& detail)
    {
        if (m_error.isEmpty())
            m_error = invalidPacket(detail);
        return false;
    }
    bool nextCell()
    {
        if (static_cast<size_t>(m_col) < m_fields.size())
            return true;
        return fail(tooManyValuesError(rowPlace(m_row), m_fields.size()));
    }
    bool setSize(int64_t v)
    {
        if (v < 0 || v > std::numeric_limits<int>::max())
            return fail(QStringLiteral("tamanho de campo inválido: %1").arg(v));
        m_size = v;
        m_key = Expect::None;
        return true;
    }
    // A value where the layout has no place for it.
    bool unexpected()
    {
        switch (m_state) {
        case State::Root:
            return fail(QStringLiteral("o pacote deve ser um objeto JSON"));
        case State::Top:
            return fail(m_key == Expect::Fields ? QStringLiteral("\"fields\" deve ser uma lista")
                                                : QStringLiteral("\"rows\" deve ser uma lista"));
        case State::FieldList:
            return fail(QStringLiteral("cada campo deve ser um objeto"));
        case State::FieldObj:
            return fail(QStringLiteral("definição de campo malformada"));
        case State::Rows:
            return fail(QStringLiteral("linha %1 não é uma lista").arg(m_row + 1));
        case State::Row:
        case State::Done:
            break;
        }
        return fail(QStringLiteral("conteúdo inesperado"));
    }

    Sink& m_sink;
    const void* m_stream = nullptr; // the stream being read, and how to ask it where it is
    size_t (*m_tell)(const void*) = nullptr;
    size_t m_base = 0; // where the text read starts in the stream (a part of the rows)
    bool m_stopAtRows = false;
    size_t m_rowsAt = 0;
    size_t m_total = 0;
    State m_state = State::Root;
    Expect m_key = Expect::None;
    bool m_seenFields = false;
    bool m_seenRows = false;
    std::vector<FieldDef> m_fields;
    // Field definition being read.
    QString m_name;
    std::string m_type;
    qint64 m_size = -1;
    bool m_hasName = false;
    bool m_hasType = false;
    // Position in the rows.
    qint64 m_row = 0;
    int m_col = 0;
    QString m_error;
    bool m_layoutError = false;
};

} // namespace qrv::core::detail
