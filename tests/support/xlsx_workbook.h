#pragma once
// A workbook read back by a reader that is not its writer: openpyxl, run by Debian's python3 on
// xlsx_cells.py. openpyxl is strict where spreadsheet programs only warn (a decimal comma in the
// sheet's XML is refused), so a file it reads is a file they open.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace qrv::test {

struct SheetCell {
    enum class Kind { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    QString value;  // the text; a number as Python writes it ("7.5"); a date in ISO ("2025-03-10T00:00:00")
    QString format; // the cell's number format ("General", "dd/mm/yyyy")
    bool bold = false;
};

struct Workbook {
    bool ok = false;
    QString error;                // openpyxl's reason when it refused the file
    QString sheet;                // the first sheet's name
    QMap<QString, double> widths; // the widths the file sets, by column letter
    QList<QList<SheetCell>> rows;

    // Each row's cells as a spreadsheet set to pt-BR shows them: texts as they are, numbers with a
    // decimal comma, dates dd/mm/yyyy; every row as wide as the widest.
    QList<QStringList> shown() const;
    // The kinds of one row's cells, as letters ("s", "n", "d", " " for an empty cell), e.g. "ssdn".
    QString kinds(int row) const;
};

Workbook readWorkbook(const QString& path);

} // namespace qrv::test
