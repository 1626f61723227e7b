/*
 * Writes a list as an .xlsx workbook while its rows arrive, so the sheet is never held whole as
 * XML. Opening writes the small parts, then starts the sheet member with a fixed-size head. Rows
 * gather in m_xml, and endRow passes full chunks to DeflateChunks, whose output returns through
 * writeCompressed. finish sends the rest, closes the zip and rewrites the head with the real cell
 * range. The first failure stays in m_failure: later rows are ignored, and finish removes the file
 * and gives the reason.
 */
#include "framework/services/xlsx_table_writer.h"

#include "framework/services/deflate_chunks.h"
#include "framework/services/shown_value.h"

#include <QFile>
#include <QLocale>
#include <QThread>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <zip.h>
#include <zlib.h>

namespace qrv::fw {

namespace {

// The sheet's XML goes to the compressors in pieces of this size: large enough that a chunk's
// thread costs nothing beside it, small enough that a few of them in flight are little memory.
constexpr size_t kChunkBytes = size_t(2) << 20;
// zlib's fastest level: the sheet is repetitive XML; on a candidate list level 6 took 2.5 times as
// long for a file 17 % smaller, and level 2 no less time for 4 % smaller.
constexpr int kLevel = Z_BEST_SPEED;
// A zip member's sizes without the ZIP64 extension, which older spreadsheet programs do not read.
constexpr uint64_t kZipMemberMax = 0xFFFFFFFFu;
// The longest range a sheet may name ("AAA1000000:XFD1048576"), and room for the sheet's head.
constexpr size_t kRangeChars = 21;
// The size checks add this because the head does not pass through m_deflate and is not in its
// count.
constexpr uint64_t kHeadRoom = 4096;

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The part names here must match the member names that open writes.
std::string contentTypes()
{
    return std::string(kXmlDeclaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "</Types>";
}

std::string packageRelationships()
{
    return std::string(kXmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"xl/workbook.xml\"/></Relationships>";
}

// The r:id must match the worksheet's Id in workbookRelationships.
std::string workbook()
{
    return std::string(kXmlDeclaration) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
           "\"><bookViews><workbookView/></bookViews>"
           "<sheets><sheet name=\"Lista\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// Targets are relative to xl/, the workbook's own folder.
std::string workbookRelationships()
{
    return std::string(kXmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
           "Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/></Relationships>";
}

// The four cell formats, in the order of XlsxTableWriter::Style.
std::string styles()
{
    // A cell's s attribute is an index into cellXfs: 0 plain, 1 bold, 2 date, 3 date with time. A
    // new format goes at the end, with the count raised, or existing indexes would change meaning.
    // Spreadsheet programs reserve the first two fills, none and gray125.
    return std::string(kXmlDeclaration) + "<styleSheet xmlns=\"" + kMainNs +
           "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy hh:mm:ss\"/></numFmts>"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>"
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/></cellStyles>"
           "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
}

const char kSheetEnd[] = "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                         "header=\"0.3\" footer=\"0.3\"/></worksheet>";

void appendNumber(std::string& out, double v)
{
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room here.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest that reads back, always a point
    out.append(buf, r.ptr);
}

void appendNumber(std::string& out, uint64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string columnLetters(uint32_t column)
{
    // Base 26 without a zero digit, hence the n - 1 in each step. Column 25 gives "Z"; column 26
    // starts with n = 27, yields A, goes on with n = 1 and yields A again: "AA".
    std::string s;
    for (uint32_t n = column + 1; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), char('A' + (n - 1) % 26));
    return s;
}

// A width in characters as spreadsheet programs keep it: whole pixels of a 7-pixel digit, with
// the cell's 5 pixels of padding, in 1/256ths of a character.
double storedWidth(double chars)
{
    // Ten characters make 70 + 5 = 75 pixels, and 75 / 7 cut to 1/256ths is 10.7109375. Below one
    // character the padding shrinks along with the width, at 12 pixels per character, so both
    // formulas meet at 12 pixels for a width of 1.
    const double pixels = chars < 1 ? std::floor(chars * 12 + 0.5) : std::floor(chars * 7 + 0.5) + 5;
    return std::floor(pixels / 7 * 256) / 256;
}

// A date's serial number in the 1900 date system: days since 1899-12-30, and before March 1900
// one less (the system counts a 29 February 1900 that never was). A day before 1900 has none.
std::optional<double> daySerial(const QDate& day, const QTime& time)
{
    static const qint64 kEpoch = QDate(1899, 12, 30).toJulianDay();
    static const qint64 kFirst = QDate(1900, 1, 1).toJulianDay();
    static const qint64 kMarch1900 = QDate(1900, 3, 1).toJulianDay();
    const qint64 jd = day.toJulianDay();
    if (jd < kFirst)
        return std::nullopt;
    // 1900-01-01 is 2 days after the epoch and becomes 1; 28 February becomes 59 and 1 March 61,
    // which leaves 60 for the day that never was.
    const qint64 days = jd - kEpoch - (jd < kMarch1900 ? 1 : 0);
    // The time is the fraction of the day: noon adds 0.5.
    return double(days) + (time.hour() * 3600 + time.minute() * 60 + time.second()) / 86400.0;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes a cell's text cannot hold as they are: XML's markup, the control characters XML 1.0 has
// no place for (written _xHHHH_), an underscore (one that starts such a form is itself escaped) and
// the lead byte of U+FFFE/U+FFFF.
struct EscapeTable {
    bool special[256] = {};
    EscapeTable()
    {
        // Tab and line feed may stand as they are. A carriage return is escaped too, since an XML
        // parser would read it back as a line feed.
        for (int c = 0; c < 0x20; ++c)
            special[c] = c != '\t' && c != '\n';
        special[uint8_t('&')] = special[uint8_t('<')] = special[uint8_t('>')] = true;
        special[uint8_t('_')] = true;
        // This byte also starts ordinary characters from U+F000 up, so appendSpecial looks at the
        // two bytes after it before escaping.
        special[0xEF] = true;
    }
};

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void appendEscapedCode(std::string& out, unsigned code)
{
    // Exactly room for the seven characters of _xHHHH_ and the closing null, so the code must not
    // exceed 0xFFFF.
    char buf[8];
    std::snprintf(buf, sizeof buf, "_x%04X_", code);
    out += buf;
}

// Appends the special byte at text[i]; returns how many bytes it took.
size_t appendSpecial(std::string& out, std::string_view text, size_t i)
{
    const char c = text[i];
    switch (c) {
    case '&':
        out += "&amp;";
        return 1;
    case '<':
        out += "&lt;";
        return 1;
    case '>':
        out += "&gt;";
        return 1;
    case '_': {
        // The form takes seven characters from i. A typed "_x0041_" is written "_x005F_x0041_", or
        // it would be read back as "A"; "_x41_" does not match and stays as it is.
        const bool escapeLike = i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) &&
                                isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) &&
                                text[i + 6] == '_';
        if (escapeLike)
            out += "_x005F_"; // read back as the underscore itself
        else
            out += '_';
        return 1;
    }
    default:
        break;
    }
    if (uint8_t(c) == 0xEF) {
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF, so the last byte's low bit tells them apart.
        // Another character gets just its lead byte here; its other bytes are not special and are
        // copied with the next run.
        if (i + 2 < text.size() && uint8_t(text[i + 1]) == 0xBF && (uint8_t(text[i + 2]) & 0xFE) == 0xBE) {
            appendEscapedCode(out, 0xFFFE | (uint8_t(text[i + 2]) & 1));
            return 3;
        }
        out += c;
        return 1;
    }
    // Only control characters get this far: a carriage return becomes _x000D_.
    appendEscapedCode(out, uint8_t(c));
    return 1;
}

void appendEscaped(std::string& out, std::string_view text)
{
    static const EscapeTable table;
    // Ordinary bytes are copied in whole runs: `from` marks the start of the run not yet written,
    // and each special byte ends it.
    size_t from = 0;
    for (size_t i = 0; i < text.size();) {
        if (!table.special[uint8_t(text[i])]) {
            ++i;
            continue;
        }
        out.append(text.data() + from, i - from);
        i += appendSpecial(out, text, i);
        from = i;
    }
    out.append(text.data() + from, text.size() - from);
}

// Characters of UTF-8 text: every byte that does not continue a character.
size_t characters(std::string_view utf8)
{
    size_t n = 0;
    for (const char c : utf8)
        n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

QString number(qint64 n)
{
    // For the error messages, with Brazilian grouping: 1048576 reads "1.048.576".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

// The zip goes through a FILE* of our own, so the sheet's place in the file is known.
voidpf ZCALLBACK openZipFile(voidpf opaque, const void* name, int)
{
    // The stream is also stored through opaque, which points to m_file, so that open can ask for
    // its position. The mode is ignored because the zip is only ever created, and "wb" empties an
    // existing file.
    FILE* f = std::fopen(static_cast<const char*>(name), "wb");
    *static_cast<void**>(opaque) = f;
    return f;
}
uLong ZCALLBACK readZipFile(voidpf, voidpf stream, void* buf, uLong size)
{
    return uLong(std::fread(buf, 1, size, static_cast<FILE*>(stream)));
}
uLong ZCALLBACK writeZipFile(voidpf, voidpf stream, const void* buf, uLong size)
{
    return uLong(std::fwrite(buf, 1, size, static_cast<FILE*>(stream)));
}
ZPOS64_T ZCALLBACK tellZipFile(voidpf, voidpf stream)
{
    return ZPOS64_T(ftello(static_cast<FILE*>(stream)));
}
long ZCALLBACK seekZipFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    // minizip passes its own origin constants, which are mapped here to those of the C library.
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    return fseeko(static_cast<FILE*>(stream), off_t(offset), whence);
}
int ZCALLBACK closeZipFile(voidpf opaque, voidpf stream)
{
    *static_cast<void**>(opaque) = nullptr;
    // fclose writes out what is still buffered, so a full disk may show only here; its result
    // reaches close through zipClose.
    return std::fclose(static_cast<FILE*>(stream));
}
int ZCALLBACK zipFileError(voidpf, voidpf stream)
{
    return std::ferror(static_cast<FILE*>(stream));
}

zip_fileinfo memberInfo()
{
    // The month stays 0, which is January in this structure.
    zip_fileinfo info{};
    info.tmz_date.tm_mday = 1; // 1980-01-01, the zip's first day: the same bytes for the same list
    info.tmz_date.tm_year = 1980;
    return info;
}

int compressorsInFlight()
{
    // With 4 threads this gives 3, with 16 it stops at 8, and a single core still gets 1.
    return qBound(1, QThread::idealThreadCount() - 1, 8); // one core writes the XML
}

const QString kWriteFailed = QStringLiteral("falha ao gravar a planilha (o disco pode estar cheio)");

} // namespace

XlsxTableWriter::XlsxTableWriter(const QString& path, const std::vector<Column>& columns) : m_path(path)
{
    for (const Column& c : columns)
        m_kinds.push_back(c.kind);
    // The constructor does not throw: a failed open is recorded, rows are then ignored, and finish
    // reports it.
    if (!open(columns))
        fail(QStringLiteral("não foi possível criar a planilha"));
}

XlsxTableWriter::~XlsxTableWriter()
{
    // An export left before finish, for instance by an exception, leaves no partial file. The
    // compressor goes first because its callback writes to m_zip, which close gives up.
    if (!m_finished) {
        m_deflate.reset();
        close();
        QFile::remove(m_path);
    }
}

bool XlsxTableWriter::open(const std::vector<Column>& columns)
{
    // The last field is the opaque pointer each callback receives. minizip copies the structure,
    // so a local one is enough.
    zlib_filefunc64_def io{openZipFile, readZipFile,  writeZipFile, tellZipFile,
                           seekZipFile, closeZipFile, zipFileError, &m_file};
    m_zip = zipOpen2_64(QFile::encodeName(m_path).constData(), APPEND_STATUS_CREATE, nullptr, &io);
    // The first failure ends the chain. A zip already opened stays in m_zip, and finish or the
    // destructor closes it and removes the file.
    if (!m_zip || !writePart("[Content_Types].xml", contentTypes()) ||
        !writePart("_rels/.rels", packageRelationships()) || !writePart("xl/workbook.xml", workbook()) ||
        !writePart("xl/_rels/workbook.xml.rels", workbookRelationships()) ||
        !writePart("xl/styles.xml", styles()))
        return false;
    // minizip neither compresses nor sums a raw member, so finish must supply its uncompressed
    // size and CRC.
    const zip_fileinfo info = memberInfo();
    // Raw: the sheet arrives compressed already, in chunks.
    if (zipOpenNewFileInZip2_64(m_zip, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, kLevel, 1, 0) != ZIP_OK)
        return false;
    // The sheet's head names its range, known only at the end: it goes first as a stored block of
    // a fixed size, rewritten in place when the workbook is complete.
    const std::string head = sheetHead();
    // Five bytes of block header: a zero for "stored, not the last block", then the length and its
    // complement, low byte first. A head of 300 bytes gives 2C 01 D3 FE. The length has 16 bits,
    // so the head must stay below 64 KiB. The compressed chunks follow in the same deflate stream.
    std::string stored(5, '\0');
    stored[1] = char(head.size() & 0xFF);
    stored[2] = char(head.size() >> 8);
    stored[3] = char(~head.size() & 0xFF);
    stored[4] = char((~head.size() >> 8) & 0xFF);
    // The local header is already in the file and no sheet data is, so the position is where the
    // block begins; the head's text starts five bytes later. This must be read before the block is
    // written.
    m_headAt = int64_t(ftello(static_cast<FILE*>(m_file))) + int64_t(stored.size());
    stored += head;
    if (!writeCompressed(stored.data(), stored.size()))
        return false;
    m_deflate =
        std::make_unique<DeflateChunks>(kLevel, compressorsInFlight(), [this](const char* data, size_t size) {
            return writeCompressed(data, size);
        });
    // A chunk is cut only at the end of a row, so the buffer has 64 KiB to spare for the row that
    // crosses the limit.
    m_xml.reserve(kChunkBytes + (64 << 10));
    m_xml += sheetStart(columns);
    // The current row's number is kept as text, because each cell's address needs it; endRow moves
    // it on together with m_row.
    const auto r = std::to_chars(m_rowNumber, m_rowNumber + sizeof m_rowNumber, 1);
    m_rowNumberSize = size_t(r.ptr - m_rowNumber);
    return true;
}

bool XlsxTableWriter::writePart(const char* name, const std::string& xml)
{
    // Writes a small part in one go, from opening the member to closing it, with minizip doing the
    // compression.
    const zip_fileinfo info = memberInfo();
    return zipOpenNewFileInZip64(m_zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
           zipWriteInFileInZip(m_zip, xml.data(), unsigned(xml.size())) == ZIP_OK &&
           zipCloseFileInZip(m_zip) == ZIP_OK;
}

bool XlsxTableWriter::writeCompressed(const char* data, size_t size)
{
    // minizip takes the length as an unsigned int, so a single piece must stay below 4 GB.
    return zipWriteInFileInZip(m_zip, data, unsigned(size)) == ZIP_OK;
}

std::string XlsxTableWriter::sheetHead() const
{
    std::string range = "A1";
    if (m_minRow <= m_maxRow) {
        // Indexes count from 0 and sheet rows from 1: rows 0 to 9 in columns 0 to 2 give "A1:C10".
        // A single cell is named alone, without a colon.
        range = m_letters[m_minColumn] + std::to_string(m_minRow + 1);
        if (m_minRow != m_maxRow || m_minColumn != m_maxColumn)
            range += ':' + m_letters[m_maxColumn] + std::to_string(m_maxRow + 1);
    }
    // Blanks before the closing mark bring each head to one length: 19 of them after "A1", 15
    // after "A1:C10". finish depends on this, since a head of another length would not fit the
    // stored block.
    return std::string(kXmlDeclaration) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
           "\"><dimension ref=\"" + range + '"' + std::string(kRangeChars - range.size(), ' ') + "/>";
}

std::string XlsxTableWriter::sheetStart(const std::vector<Column>& columns) const
{
    std::string s = "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                    "<sheetFormatPr defaultRowHeight=\"15\"/>";
    std::string cols;
    for (size_t c = 0; c < columns.size() && c < size_t(kMaxColumns); ++c) {
        // A column without a width gets no element and keeps the program's default.
        if (columns[c].width <= 0)
            continue;
        cols += "<col min=\"";
        appendNumber(cols, uint64_t(c + 1));
        cols += "\" max=\"";
        appendNumber(cols, uint64_t(c + 1));
        cols += "\" width=\"";
        appendNumber(cols, storedWidth(columns[c].width));
        cols += "\" customWidth=\"1\"/>";
    }
    // The file format allows no empty cols element, so it is left out when no column has a width.
    if (!cols.empty())
        s += "<cols>" + cols + "</cols>";
    return s + "<sheetData>";
}

void XlsxTableWriter::fail(const QString& reason)
{
    // Only the first reason is kept, so the user reads the cause and not what followed from it.
    if (m_failure.isEmpty())
        m_failure = reason;
}

bool XlsxTableWriter::canAddRow()
{
    if (!m_failure.isEmpty())
        return false;
    // m_row counts the rows already ended, the titles included, so the titles take one of the
    // sheet's rows.
    if (m_row >= uint32_t(kMaxRows)) {
        fail(QStringLiteral("a planilha comporta no máximo %1 linhas").arg(number(kMaxRows)));
        return false;
    }
    return true;
}

void XlsxTableWriter::startCell(uint32_t column, Style style, bool text)
{
    // The row element is opened by its first cell. A row of empty cells therefore writes nothing
    // but still uses up its number.
    if (!m_rowOpen) {
        m_xml += "<row r=\"";
        m_xml.append(m_rowNumber, m_rowNumberSize);
        m_xml += "\">";
        m_rowOpen = true;
    }
    // Letters are worked out once per column and then reused. sheetHead also reads them, and finds
    // an entry for each column up to the last one used.
    while (m_letters.size() <= column)
        m_letters.push_back(columnLetters(uint32_t(m_letters.size())));
    m_xml += "<c r=\"";
    m_xml += m_letters[column];
    m_xml.append(m_rowNumber, m_rowNumberSize);
    m_xml += '"';
    if (style != Plain) {
        m_xml += " s=\"";
        // The style is written as a single digit, so there can be no more than ten.
        m_xml += char('0' + style);
        m_xml += '"';
    }
    m_xml += text ? " t=\"inlineStr\">" : ">";
    // The range grows with each cell written. Rows only go forward, so the current one is always
    // the last.
    m_minRow = std::min(m_minRow, m_row);
    m_maxRow = m_row;
    m_minColumn = std::min(m_minColumn, column);
    m_maxColumn = std::max(m_maxColumn, column);
}

bool XlsxTableWriter::addTyped(uint32_t column, std::string_view utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::optional<double> value;
    Style style = Plain;
    // addCell keeps Text columns out, so what is not Number here is Date.
    if (m_kinds[column] == CellKind::Number) {
        value = shown_value::number(text);
    } else if (const auto at = shown_value::dateTime(text)) {
        // A real date before 1900 has no serial number, so the value stays empty and the cell is
        // written as text.
        value = daySerial(at->date(), at->time());
        // Ten characters are a date alone; the longer forms carry a time and need the format that
        // shows it.
        style = text.size() > 10 ? DayTime : Day;
    }
    // Nothing has been added to m_xml yet, so addCell can still write the same cell as text.
    if (!value)
        return false;
    startCell(column, style, false);
    m_xml += "<v>";
    appendNumber(m_xml, *value);
    m_xml += "</v></c>";
    return true;
}

void XlsxTableWriter::addText(uint32_t column, std::string_view utf8)
{
    // A character takes at least one byte, so a text within the limit in bytes is within it in
    // characters; only longer ones are counted. The text must not be empty, because its first and
    // last bytes are read below.
    if (utf8.size() > size_t(kMaxCellChars) && characters(utf8) > size_t(kMaxCellChars)) {
        fail(QStringLiteral("a linha %1 tem um texto de mais de %2 caracteres, o máximo de uma célula")
                 .arg(number(m_row + 1), number(kMaxCellChars)));
        return;
    }
    // Row 0 holds the titles, which are shown in bold.
    startCell(column, m_row == 0 ? Bold : Plain, true);
    // Outer blanks are kept only when the text says so.
    m_xml +=
        isXmlSpace(utf8.front()) || isXmlSpace(utf8.back()) ? "<is><t xml:space=\"preserve\">" : "<is><t>";
    appendEscaped(m_xml, utf8);
    m_xml += "</t></is></c>";
}

void XlsxTableWriter::addCell(uint32_t column, std::string_view utf8)
{
    // An empty cell needs no element, since each cell carries its own address: A1 may be followed
    // by C1.
    if (utf8.empty() || !m_failure.isEmpty())
        return;
    if (column >= uint32_t(kMaxColumns)) {
        fail(QStringLiteral("a planilha comporta no máximo %1 colunas").arg(number(kMaxColumns)));
        return;
    }
    // Titles stay text even above a Number or Date column, and so do cells beyond the columns
    // given to the constructor.
    const bool typed = m_row > 0 && column < m_kinds.size() && m_kinds[column] != CellKind::Text;
    if (!typed || !addTyped(column, utf8))
        addText(column, utf8);
}

void XlsxTableWriter::endRow()
{
    if (m_rowOpen)
        m_xml += "</row>";
    m_rowOpen = false;
    ++m_row;
    const auto r = std::to_chars(m_rowNumber, m_rowNumber + sizeof m_rowNumber, m_row + 1);
    m_rowNumberSize = size_t(r.ptr - m_rowNumber);
    // A chunk goes out once it reaches 2 MiB, always with whole rows. A smaller list never gets
    // past this test and is sent by finish alone.
    if (m_xml.size() < kChunkBytes || !m_failure.isEmpty())
        return;
    // The limit is tested on uncompressed bytes, before the chunk is handed over, because the
    // zip's size field has to hold that count as well.
    if (m_deflate->size() + m_xml.size() + kHeadRoom > kZipMemberMax) {
        fail(QStringLiteral("a planilha passa de 4 GB, o máximo de uma planilha"));
        return;
    }
    std::string full;
    full.reserve(kChunkBytes + (64 << 10));
    // m_xml takes the new, empty buffer and the compressor gets the full one, so no XML is copied.
    full.swap(m_xml);
    if (!m_deflate->add(std::move(full)))
        fail(kWriteFailed);
}

void XlsxTableWriter::addRow(const QStringList& cells)
{
    if (!canAddRow())
        return;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        // The array must outlive the view made from it, which lasts until addCell returns.
        const QByteArray utf8 = cells[c].toUtf8();
        addCell(uint32_t(c), std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    endRow();
}

void XlsxTableWriter::addRowUtf8(const std::vector<std::string_view>& cells)
{
    if (!canAddRow())
        return;
    // Text cells go from the caller's bytes to the XML without a QString; only typed cells are
    // decoded, to be parsed.
    for (size_t c = 0; c < cells.size(); ++c)
        addCell(uint32_t(c), cells[c]);
    endRow();
}

bool XlsxTableWriter::close()
{
    if (!m_zip)
        return false;
    const bool closed = zipClose(m_zip, nullptr) == ZIP_OK;
    // zipClose frees the handle even when it fails, so it is dropped either way; a second close
    // then just returns false.
    m_zip = nullptr;
    return closed;
}

bool XlsxTableWriter::finish(QString& error)
{
    if (m_failure.isEmpty()) {
        m_xml += kSheetEnd;
        const uint64_t total = m_deflate->size() + m_xml.size();
        if (total + kHeadRoom > kZipMemberMax)
            fail(QStringLiteral("a planilha passa de 4 GB, o máximo de uma planilha"));
        else if (!m_deflate->finish(std::move(m_xml)))
            fail(kWriteFailed);
    }
    if (m_failure.isEmpty()) {
        const std::string head = sheetHead();
        // The CRC covers the uncompressed sheet: the head with its final range, then the rows.
        // crc32_combine joins the two sums without reading the rows again. The placeholder written
        // at the start must not be summed, since it is about to be overwritten.
        const uLong crc =
            crc32_combine(crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size())),
                          m_deflate->crc(), z_off_t(m_deflate->size()));
        // The result is kept for later, so that the zip gets closed even when this step failed.
        const bool closed = zipCloseFileInZipRaw64(m_zip, head.size() + m_deflate->size(), crc) == ZIP_OK;
        QFile file(m_path);
        // The zip must be closed before the file is opened again, so that its buffered bytes are
        // on file first. ReadWrite keeps the contents, where WriteOnly would empty the file.
        if (!close() || !closed || !file.open(QIODevice::ReadWrite) || !file.seek(m_headAt) ||
            file.write(head.data(), qint64(head.size())) != qint64(head.size()) || !file.flush())
            fail(kWriteFailed);
    }
    m_deflate.reset();
    if (m_failure.isEmpty()) {
        // From here the destructor leaves the file in place. The compressor is gone, so finish is
        // to be called once, after the last row.
        m_finished = true;
        return true;
    }
    // This may already have been closed above, and then the call does nothing.
    close();
    QFile::remove(m_path);
    // Set on failure too, so that the destructor does not try to remove the file again.
    m_finished = true;
    error = m_failure;
    return false;
}

} // namespace qrv::fw
