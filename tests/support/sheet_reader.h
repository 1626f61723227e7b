#pragma once
// Reads back what the list export wrote, for checks: the rows of a CSV file and the raw parts of
// an .xlsx workbook (a zip of XML parts, inflated with zlib). The workbook's cells are read by
// openpyxl (xlsx_workbook.h).
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <zlib.h>

namespace sheet_reader {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline quint32 le(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// One member of a zip archive, inflated; empty when absent.
inline QByteArray zipEntry(const QByteArray& zip, const QByteArray& name)
{
    const qsizetype eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0)
        return {};
    qsizetype at = le(zip, eocd + 16, 4);
    const quint32 entries = le(zip, eocd + 10, 2);
    for (quint32 i = 0; i < entries && zip.mid(at, 4) == QByteArray("PK\x01\x02", 4); ++i) {
        const quint32 method = le(zip, at + 10, 2), packed = le(zip, at + 20, 4), size = le(zip, at + 24, 4);
        const quint32 n = le(zip, at + 28, 2), m = le(zip, at + 30, 2), k = le(zip, at + 32, 2);
        const quint32 local = le(zip, at + 42, 4);
        if (zip.mid(at + 46, n) == name) {
            const qsizetype data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
            if (method == 0)
                return zip.mid(data, size);
            QByteArray out(size, '\0');
            z_stream s{};
            inflateInit2(&s, -MAX_WBITS);
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.constData() + data));
            s.avail_in = packed;
            s.next_out = reinterpret_cast<Bytef*>(out.data());
            s.avail_out = size;
            const int rc = inflate(&s, Z_FINISH);
            inflateEnd(&s);
            return rc == Z_STREAM_END ? out : QByteArray();
        }
        at += 46 + n + m + k;
    }
    return {};
}

// Rows of a CSV file as the export writes it, after its byte-order mark (no quoting expected).
inline QList<QStringList> csvRows(const QString& path)
{
    QByteArray bytes = readFile(path);
    QList<QStringList> rows;
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return rows;
    const QString text = QString::fromUtf8(bytes.mid(3));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows.append(line.split(u';'));
    return rows;
}

} // namespace sheet_reader
