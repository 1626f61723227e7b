/*
 * Has a Python script read the workbook and rebuilds its line-by-line JSON output as typed cells.
 * readWorkbook fills the sheet name, column widths and rows; shown and kinds then derive
 * comparable text from those rows without touching the file again. Cell values stay strings and
 * are parsed only when shown formats them.
 */
#include "xlsx_workbook.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>

namespace qrv::test {

namespace {

SheetCell::Kind kindOf(const QString& letter)
{
    if (letter == QLatin1String("s"))
        return SheetCell::Kind::Text;
    if (letter == QLatin1String("n"))
        return SheetCell::Kind::Number;
    if (letter == QLatin1String("d"))
        return SheetCell::Kind::Date;
    // A letter other than s, n or d counts as an empty cell, not as an error.
    return SheetCell::Kind::Empty;
}

QString shownText(const SheetCell& c)
{
    switch (c.kind) {
    // The stored value is parsed with a decimal point whatever the locale, then printed the
    // Brazilian way: "7.5" becomes "7,5".
    case SheetCell::Kind::Number:
        return QLocale(QLocale::Portuguese, QLocale::Brazil)
            .toString(QLocale::c().toDouble(c.value), 'g', QLocale::FloatingPointShortest);
    case SheetCell::Kind::Date: {
        // The cell's format decides on the time: 2025-02-10T08:30:00 shows as "10/02/2025
        // 08:30:00" if the format has "hh", else as "10/02/2025".
        const QDateTime at = QDateTime::fromString(c.value, Qt::ISODate);
        return at.toString(c.format.contains(QLatin1String("hh")) ? QStringLiteral("dd/MM/yyyy hh:mm:ss")
                                                                  : QStringLiteral("dd/MM/yyyy"));
    }
    default:
        return c.value;
    }
}

} // namespace

QList<QStringList> Workbook::shown() const
{
    QList<QStringList> out;
    qsizetype width = 0;
    for (const auto& row : rows) {
        QStringList texts;
        for (const SheetCell& c : row)
            texts << shownText(c);
        // Trailing blanks go first, then rows are padded to the widest left: (a, blank, blank) and
        // (b, c, blank) become (a, blank) and (b, c).
        while (!texts.isEmpty() && texts.last().isEmpty())
            texts.removeLast();
        width = qMax(width, texts.size());
        out << texts;
    }
    for (QStringList& texts : out)
        while (texts.size() < width)
            texts << QString();
    return out;
}

QString Workbook::kinds(int row) const
{
    QString out;
    for (const SheetCell& c : rows.value(row)) {
        switch (c.kind) {
        case SheetCell::Kind::Text:
            out += u's';
            break;
        case SheetCell::Kind::Number:
            out += u'n';
            break;
        case SheetCell::Kind::Date:
            out += u'd';
            break;
        case SheetCell::Kind::Empty:
            // A blank holds its place: text, empty, number gives "s n".
            out += u' ';
            break;
        }
    }
    return out;
}

Workbook readWorkbook(const QString& path)
{
    Workbook book;
    QProcess python;
    // The reader's own environment: the test's locale must not change how it reads.
    python.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }());
    python.start(QStringLiteral(QRV_TEST_PYTHON), {QStringLiteral(QRV_TEST_XLSX_SCRIPT), path});
    if (!python.waitForFinished(60000)) {
        book.error = QStringLiteral("python3 with openpyxl did not run: ") + python.errorString();
        return book;
    }
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        book.error = QString::fromUtf8(python.readAllStandardError()).trimmed();
        return book;
    }
    // The first line is an object about the sheet, each later one an array for a row. Splitting
    // empty output still yields one element, so removeFirst has something to remove.
    QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    const QJsonObject head = QJsonDocument::fromJson(lines.value(0)).object();
    book.sheet = head.value(QLatin1String("sheet")).toString();
    const QJsonObject widths = head.value(QLatin1String("widths")).toObject();
    for (auto w = widths.begin(); w != widths.end(); ++w)
        book.widths.insert(w.key(), w.value().toDouble());
    lines.removeFirst();
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        QList<SheetCell> row;
        for (const QJsonValue& v : QJsonDocument::fromJson(line).array()) {
            const QJsonArray c = v.toArray();
            // toString gives "" for a JSON number, so the script has to send values as strings.
            row << SheetCell{kindOf(c.at(0).toString()), c.at(1).toString(), c.at(2).toString(),
                             c.at(3).toBool()};
        }
        book.rows << row;
    }
    book.ok = true;
    return book;
}

} // namespace qrv::test
