/*
 * Builds the Portuguese error texts of packet decoding and checks field definitions one at a time.
 * The functions return text and leave throwing to the caller. Details about a row, cell or field
 * come back bare, and PacketReader::fail() wraps them once through invalidPacket(). syntaxError()
 * and strayNulError() come back already wrapped, since PacketReader::parse() throws them directly;
 * passing them through fail() would double the prefix. makeFieldDef() also fills a FieldDef, and
 * its empty result means success.
 */
#include "packet_reader_p.h"

namespace qrv::core::detail {

namespace {

QString syntaxReason(rapidjson::ParseErrorCode code)
{
    using namespace rapidjson;
    // Codes without a case of their own fall to the generic text, so a reason is always given.
    switch (code) {
    case kParseErrorDocumentEmpty:
        return QStringLiteral("texto vazio");
    case kParseErrorDocumentRootNotSingular:
        return QStringLiteral("há conteúdo depois do fim do pacote");
    case kParseErrorValueInvalid:
        return QStringLiteral("valor inválido");
    case kParseErrorObjectMissName:
        return QStringLiteral("falta o nome de uma chave");
    case kParseErrorObjectMissColon:
        return QStringLiteral("falta ':' depois da chave");
    case kParseErrorObjectMissCommaOrCurlyBracket:
        return QStringLiteral("falta ',' ou '}'");
    case kParseErrorArrayMissCommaOrSquareBracket:
        return QStringLiteral("falta ',' ou ']'");
    case kParseErrorStringUnicodeEscapeInvalidHex:
        return QStringLiteral("sequência \\u inválida");
    case kParseErrorStringUnicodeSurrogateInvalid:
        return QStringLiteral("par substituto UTF-16 inválido");
    case kParseErrorStringEscapeInvalid:
        return QStringLiteral("sequência de escape inválida");
    case kParseErrorStringMissQuotationMark:
        return QStringLiteral("texto sem aspas de fechamento");
    case kParseErrorStringInvalidEncoding:
        return QStringLiteral("codificação UTF-8 inválida");
    case kParseErrorNumberTooBig:
        return QStringLiteral("número grande demais");
    case kParseErrorNumberMissFraction:
        return QStringLiteral("número sem parte fracionária");
    case kParseErrorNumberMissExponent:
        return QStringLiteral("número sem expoente");
    default:
        return QStringLiteral("erro de sintaxe");
    }
}

QString cellPlace(const QString& place, const FieldDef& def)
{
    return QStringLiteral("%1, campo '%2'").arg(place, def.name);
}

QString expectedKind(FieldType t)
{
    // No default label, so the compiler can warn when a new FieldType lacks a text; the empty
    // return below serves values outside the enumeration.
    switch (t) {
    case FieldType::String:
        return QStringLiteral("um texto");
    case FieldType::DateTime:
        return QStringLiteral("uma data no formato AAAA-MM-DDTHH:MM:SS");
    case FieldType::Integer:
        return QStringLiteral("um número inteiro");
    case FieldType::Float:
        return QStringLiteral("um número");
    }
    return {};
}

} // namespace

QString invalidPacket(const QString& detail)
{
    return QStringLiteral("Pacote inválido: %1.").arg(detail);
}

QString syntaxError(rapidjson::ParseErrorCode code, size_t offset)
{
    return invalidPacket(
        QStringLiteral("JSON malformado na posição %1 (%2)").arg(offset).arg(syntaxReason(code)));
}

QString strayNulError(size_t offset)
{
    // The parser takes a NUL for the end of the text, so the JSON before it may parse without
    // error; parse() notices because the stream stopped short of the full size.
    return invalidPacket(QStringLiteral("caractere nulo na posição %1").arg(offset));
}

QString badEncodingError(const QString& place)
{
    return QStringLiteral("%1: texto com codificação UTF-8 inválida").arg(place);
}

// The name is checked first because the later messages quote it. On failure out may be partly
// filled (a string without a size has already set name and type), so the caller must use it only
// when the result is empty.
QString makeFieldDef(const QString* name, const std::string* type, qint64 size,
                     const std::vector<FieldDef>& prior, FieldDef& out)
{
    // prior holds the fields already accepted, so with two of them a nameless third is reported as
    // "campo 3".
    if (!name || name->isEmpty())
        return QStringLiteral("campo %1 sem nome").arg(prior.size() + 1);
    for (const FieldDef& f : prior)
        if (f.name == *name)
            return QStringLiteral("campo '%1' repetido").arg(*name);
    if (!type)
        return QStringLiteral("campo '%1' sem tipo").arg(*name);
    const auto t = fieldTypeFromName(*type);
    // Both values go into one arg() call, so a "%2" inside the unknown type name is shown as it is
    // and not taken for a placeholder.
    if (!t)
        return QStringLiteral("tipo desconhecido \"%1\" no campo '%2'")
            .arg(QString::fromStdString(*type), *name);
    out.name = *name;
    out.type = *t;
    out.size = 0;
    if (*t == FieldType::String) {
        // Catches both an absent size (-1) and an explicit 0. For other types a given size is
        // ignored and stored as 0.
        if (size < 1)
            return QStringLiteral("campo '%1' do tipo string sem tamanho").arg(*name);
        // The cast relies on the caller having limited the size to the int range, as
        // PacketReader::setSize() does.
        out.size = static_cast<int>(size);
    }
    return {};
}

QString rowPlace(qint64 row)
{
    return QStringLiteral("linha %1").arg(row);
}

// In the streaming reader this reports rows that are too short: with three fields, a row closed
// after two values gives "tem 2 valores, esperados 3".
QString rowWidthError(const QString& place, qint64 got, size_t want)
{
    return QStringLiteral("%1 tem %2 valores, esperados %3").arg(place).arg(got).arg(want);
}

// Gives no total, because the streaming reader stops at the first surplus value and has not seen
// how many follow.
QString tooManyValuesError(const QString& place, size_t want)
{
    return QStringLiteral("%1 tem mais de %2 valores").arg(place).arg(want);
}

QString cellTypeError(const QString& place, const FieldDef& def)
{
    return QStringLiteral("%1: esperado %2").arg(cellPlace(place, def), expectedKind(def.type));
}

QString textTooLongError(const QString& place, const FieldDef& def, size_t length)
{
    return QStringLiteral("%1: texto com %2 caracteres excede o tamanho %3")
        .arg(cellPlace(place, def))
        .arg(length)
        .arg(def.size);
}

QString badDateError(const QString& place, const FieldDef& def, std::string_view text)
{
    // At most 40 bytes of the bad text are quoted, so a huge value cannot flood the message. The
    // cut counts bytes, not characters.
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<size_t>(text.size(), 40)));
    return QStringLiteral("%1: data malformada \"%2\"").arg(cellPlace(place, def), shown);
}

QString integerRangeError(const QString& place, const FieldDef& def)
{
    return QStringLiteral("%1: número inteiro fora do intervalo de 32 bits").arg(cellPlace(place, def));
}

} // namespace qrv::core::detail
