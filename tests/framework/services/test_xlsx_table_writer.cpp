// The workbook writer against libxlsxwriter, the reference: the same table of awkward cells
// written by both reads back through openpyxl the same, cell for cell; a sheet long enough for
// several compressed chunks reads back whole; the sheet's limits are refused in Portuguese and
// leave no file. Registered twice: in the C locale and in pt_BR, where printf-style writers put
// decimal commas into files.
#include "sheet_reader.h"
#include "xlsx_workbook.h"

#include "framework/services/c_numeric_locale.h"
#include "framework/services/shown_value.h"
#include "framework/services/xlsx_table_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <xlsxwriter.h>

using qrv::fw::CellKind;
using qrv::fw::XlsxTableWriter;

namespace {

const std::vector<XlsxTableWriter::Column> kColumns = {{9.71, CellKind::Text},  {0.5, CellKind::Number},
                                                       {27.43, CellKind::Date}, {0, CellKind::Text},
                                                       {100, CellKind::Number}, {8.43, CellKind::Date}};

// Texts that a writer gets wrong in each kind of column: markup, control characters, outer blanks,
// line breaks, text beyond Latin-1, a cell at the length limit; numbers negative, tiny and huge,
// and texts that only look like numbers; dates with and without a time, at the ends of what a
// spreadsheet shows, and ones that are no date.
QList<QStringList> awkwardTable()
{
    const QStringList texts = {QStringLiteral("000123"),
                               QStringLiteral("Ana & <Bia> \"q\" 'x' ]]>"),
                               QStringLiteral("ctl\x01\x08\x0b\x0c\x1f|\r|\x7f"),
                               QStringLiteral(" antes"),
                               QStringLiteral("depois "),
                               QStringLiteral("\ttab"),
                               QStringLiteral("um\ndois"),
                               QStringLiteral("Fábio Conceição 日本 😀"),
                               QString(),
                               QString(XlsxTableWriter::kMaxCellChars, QChar(0xE9)),
                               QStringLiteral("=1+1"),
                               QStringLiteral("não\u00a0separa")};
    const QStringList numbers = {"7",
                                 "-3",
                                 "7,5",
                                 "-0,001",
                                 "123456789012345",
                                 "0,1",
                                 "0,000000000000000001",
                                 "99999,25",
                                 "007",
                                 "1,5e3",
                                 " 7",
                                 "-",
                                 "",
                                 "7/10"};
    const QStringList dates = {"05/03/2025",
                               "31/12/2024 14:30",
                               "29/02/2024 12:00:01",
                               "30/02/2024",
                               "01/01/1900",
                               "28/02/1900",
                               "01/03/1900",
                               "31/12/1899",
                               "01/01/0001",
                               "31/12/9999 23:59:59",
                               "5/3/2025",
                               "05/03/2025 25:00",
                               "",
                               "15/03/2026 00:00:00"};
    QList<QStringList> rows = {{"Código", "Nota", "Avaliação", "", "Média & <n>", " Data "}};
    for (int r = 0; r < 42; ++r)
        rows.append({texts[r % texts.size()], numbers[r % numbers.size()], dates[r % dates.size()],
                     dates[(r + 3) % dates.size()],
                     r % 2 ? numbers[(r + 3) % numbers.size()] : texts[(r + 1) % texts.size()],
                     r % 2 ? dates[(r + 5) % dates.size()] : numbers[r % numbers.size()]});
    return rows;
}

// The same table through libxlsxwriter, with the types decided as the writer decides them: a
// number's text as a number, a date's as a date from 1900 on (before it a spreadsheet shows none),
// anything else as a text, the titles bold.
bool writeReference(const QString& path, const QList<QStringList>& rows)
{
    const qrv::fw::CNumericLocale c;
    const qrv::fw::CNumericLocale::Scope numeric(c);
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Lista");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* day = workbook_add_format(book);
    format_set_num_format(day, "dd/mm/yyyy");
    lxw_format* dayTime = workbook_add_format(book);
    format_set_num_format(dayTime, "dd/mm/yyyy hh:mm:ss");
    for (size_t c = 0; c < kColumns.size(); ++c)
        if (kColumns[c].width > 0)
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), kColumns[c].width, nullptr);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            const CellKind kind = r == 0 ? CellKind::Text : kColumns[size_t(c)].kind;
            const auto n = kind == CellKind::Number ? qrv::fw::shown_value::number(text) : std::nullopt;
            const auto at = kind == CellKind::Date ? qrv::fw::shown_value::dateTime(text) : std::nullopt;
            if (text.isEmpty()) {
                continue;
            } else if (n) {
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), *n, nullptr);
            } else if (at && at->date() >= QDate(1900, 1, 1)) {
                const QDate d = at->date();
                const QTime t = at->time();
                lxw_datetime when{d.year(), d.month(), d.day(), t.hour(), t.minute(), double(t.second())};
                worksheet_write_datetime(sheet, lxw_row_t(r), lxw_col_t(c), &when,
                                         text.size() > 10 ? dayTime : day);
            } else {
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(),
                                       r == 0 ? bold : nullptr);
            }
        }
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// Writes the rows through the writer, as texts or as UTF-8 bytes; the reason when it failed.
QString writeRows(const QString& path, const QList<QStringList>& rows, bool utf8,
                  const std::vector<XlsxTableWriter::Column>& columns = kColumns)
{
    XlsxTableWriter writer(path, columns);
    for (const QStringList& row : rows) {
        if (!utf8) {
            writer.addRow(row);
            continue;
        }
        std::vector<QByteArray> bytes;
        for (const QString& cell : row)
            bytes.push_back(cell.toUtf8());
        std::vector<std::string_view> views;
        for (const QByteArray& b : bytes)
            views.emplace_back(b.constData(), size_t(b.size()));
        writer.addRowUtf8(views);
    }
    QString error;
    return writer.finish(error) ? QString() : error;
}

QByteArray sheetXml(const QString& path)
{
    return sheet_reader::zipEntry(sheet_reader::readFile(path), "xl/worksheets/sheet1.xml");
}

} // namespace

class TestXlsxTableWriter : public QObject {
    Q_OBJECT
private slots:
    void readsBackAsTheReferenceLibrarysWorkbook_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("texts") << false;
        QTest::newRow("utf-8 bytes") << true;
    }
    void readsBackAsTheReferenceLibrarysWorkbook()
    {
        QFETCH(bool, utf8);
        QTemporaryDir dir;
        const QList<QStringList> rows = awkwardTable();
        const QString ours = dir.filePath(QStringLiteral("lista.xlsx"));
        const QString reference = dir.filePath(QStringLiteral("referencia.xlsx"));
        QCOMPARE(writeRows(ours, rows, utf8), QString());
        QVERIFY(writeReference(reference, rows));
        const qrv::test::Workbook a = qrv::test::readWorkbook(ours);
        const qrv::test::Workbook b = qrv::test::readWorkbook(reference);
        QVERIFY2(a.ok && b.ok, qPrintable(a.error + b.error));
        QCOMPARE(a.sheet, QStringLiteral("Lista"));
        QCOMPARE(a.widths, b.widths);
        QCOMPARE(a.widths.size(), 5);
        QCOMPARE(a.rows.size(), rows.size());
        QCOMPARE(a.kinds(1), QStringLiteral("sndsss")); // the table is typed where it should be
        QCOMPARE(a.kinds(2), QStringLiteral("sndsnd"));
        for (int r = 0; r < a.rows.size(); ++r) {
            QCOMPARE(a.rows[r].size(), b.rows[r].size());
            for (int c = 0; c < a.rows[r].size(); ++c) {
                const QByteArray at = QByteArray::number(r) + "," + QByteArray::number(c);
                QVERIFY2(a.rows[r][c].kind == b.rows[r][c].kind, at);
                QVERIFY2(a.rows[r][c].value == b.rows[r][c].value,
                         at + ": " + a.rows[r][c].value.left(60).toUtf8() + " / " +
                             b.rows[r][c].value.left(60).toUtf8());
                QVERIFY2(a.rows[r][c].format == b.rows[r][c].format, at);
                QVERIFY2(a.rows[r][c].bold == b.rows[r][c].bold, at);
                QVERIFY2(a.rows[r][c].bold ==
                             (r == 0 && a.rows[r][c].kind != qrv::test::SheetCell::Kind::Empty),
                         at);
            }
        }
        // The range the sheet names is the one it holds; outer blanks are kept where there are some.
        const QByteArray sheet = sheetXml(ours);
        QVERIFY(sheet.contains("<dimension ref=\"A1:F43\""));
        QVERIFY(sheet.contains("<t xml:space=\"preserve\"> antes</t>"));
        QVERIFY(sheet.contains("<t xml:space=\"preserve\">depois </t>"));
        QVERIFY(sheet.contains("<t>000123</t>"));
    }

    // A number keeps every digit it has: the shortest text that reads back as the same double
    // (a printf "%.16g" loses the last one of some).
    void aNumberReadsBackExactly()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
        const QString text = QStringLiteral("0,30000000000000004"); // 0.1 + 0.2
        QCOMPARE(writeRows(file, {{QStringLiteral("N")}, {text}}, true, {{0, CellKind::Number}}), QString());
        const qrv::test::Workbook book = qrv::test::readWorkbook(file);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.rows[1][0].kind, qrv::test::SheetCell::Kind::Number);
        QCOMPARE(book.rows[1][0].value, QStringLiteral("0.30000000000000004")); // Python's shortest form
    }

    // A text that holds the escape form itself ("_x0041_") is kept as typed: its underscore is
    // escaped, or a spreadsheet program would show "A". The two characters XML has no place for
    // take the escape form.
    void anEscapeFormInATextIsKeptAsTyped()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
        const QString text = QStringLiteral("_x0041_ e _x00e9_, _x12_, _") + QChar(0xFFFE) + QChar(0xFFFF);
        QCOMPARE(writeRows(file, {{text}}, false, {}), QString());
        QVERIFY(sheetXml(file).contains("<t>_x005F_x0041_ e _x005F_x00e9_, _x12_, __xFFFE__xFFFF_</t>"));
    }

    // Rows enough for several compressed chunks, each primed with the end of the one before: every
    // cell reads back, and the zip's checks hold.
    void aLongSheetReadsBackWhole()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
        const QStringList words = {"Ana", "Conceição", "aprovado", "em análise", "<b>", "&", "Fábio", "07"};
        const int rows = 12000;
        QList<QStringList> table = {{"Código", "Observação", "Data", "Nota"}};
        quint32 seed = 17;
        for (int r = 1; r <= rows; ++r) {
            QString note;
            while (note.size() < 1500) {
                seed = seed * 1103515245u + 12345u;
                note += words[(seed >> 16) % words.size()] + QLatin1Char(' ') + QString::number(seed % 1000) +
                        QLatin1Char(' ');
            }
            table.append({QStringLiteral("%1").arg(r, 6, 10, QLatin1Char('0')), note,
                          QDate(2020, 1, 1).addDays(r).toString(QStringLiteral("dd/MM/yyyy")),
                          QString::number(r % 2 ? -r : r) + QStringLiteral(",25")});
        }
        QCOMPARE(
            writeRows(file, table, true,
                      {{0, CellKind::Text}, {0, CellKind::Text}, {0, CellKind::Date}, {0, CellKind::Number}}),
            QString());
        const QByteArray sheet = sheetXml(file);
        QVERIFY2(sheet.size() > (16 << 20), QByteArray::number(sheet.size())); // several chunks of a few MiB
        QVERIFY(sheet.contains("<dimension ref=\"A1:D12001\""));
        const qrv::test::Workbook book = qrv::test::readWorkbook(file);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.rows.size(), rows + 1);
        for (int r = 1; r <= rows; ++r) {
            const QList<qrv::test::SheetCell>& row = book.rows[r];
            QCOMPARE(row[0].value, table[r][0]);
            QCOMPARE(row[1].value, table[r][1]);
            QCOMPARE(row[2].value,
                     QDate(2020, 1, 1).addDays(r).toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
            QCOMPARE(row[3].value, QString::number(r % 2 ? -r : r) + QStringLiteral(".25"));
        }
    }

    // What a sheet cannot hold is refused with the reason in Portuguese, and no file is left.
    void whatASheetCannotHoldIsRefused_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("chars");
        QTest::addColumn<QString>("error");
        QTest::newRow("rows at the limit") << XlsxTableWriter::kMaxRows << 1 << 1 << QString();
        QTest::newRow("a row more") << XlsxTableWriter::kMaxRows + 1 << 1 << 1
                                    << QStringLiteral("a planilha comporta no máximo 1.048.576 linhas");
        QTest::newRow("columns at the limit") << 2 << XlsxTableWriter::kMaxColumns << 1 << QString();
        QTest::newRow("a column more") << 2 << XlsxTableWriter::kMaxColumns + 1 << 1
                                       << QStringLiteral("a planilha comporta no máximo 16.384 colunas");
        QTest::newRow("a text at the limit") << 2 << 1 << XlsxTableWriter::kMaxCellChars << QString();
        QTest::newRow("a character more")
            << 2 << 1 << XlsxTableWriter::kMaxCellChars + 1
            << QStringLiteral("a linha 2 tem um texto de mais de 32.767 caracteres, o máximo de uma célula");
    }
    void whatASheetCannotHoldIsRefused()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, chars);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
        const QByteArray text = QString(chars, QChar(0xE9)).toUtf8(); // two bytes a character
        const std::vector<std::string_view> row(size_t(columns),
                                                std::string_view(text.constData(), size_t(text.size())));
        QString reason;
        bool finished = false;
        {
            XlsxTableWriter writer(file, {});
            writer.addRow({QStringLiteral("Título")});
            for (int r = 1; r < rows; ++r)
                writer.addRowUtf8(row);
            finished = writer.finish(reason);
        }
        QCOMPARE(reason, error);
        QCOMPARE(finished, error.isEmpty());
        QCOMPARE(QFile::exists(file), error.isEmpty());
    }

    // A writer dropped before it finished, or one that could not create its file, leaves nothing.
    void anUnfinishedWorkbookLeavesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lista.xlsx"));
        {
            XlsxTableWriter writer(file, kColumns);
            for (const QStringList& row : awkwardTable())
                writer.addRow(row);
        }
        QVERIFY(!QFile::exists(file));
        XlsxTableWriter nowhere(dir.filePath(QStringLiteral("falta/lista.xlsx")), kColumns);
        nowhere.addRow({QStringLiteral("x")});
        QString reason;
        QVERIFY(!nowhere.finish(reason));
        QCOMPARE(reason, QStringLiteral("não foi possível criar a planilha"));
    }
};

QTEST_GUILESS_MAIN(TestXlsxTableWriter)
#include "test_xlsx_table_writer.moc"
