// "Exportar lista...": a grid's list as shown, to CSV and xlsx, through Qt's own save dialog and
// a progress dialog that can cancel; nothing is left behind by a cancelled or failed export. The
// workbook is read back by openpyxl. Registered twice: in the C locale and, as recruiters run it,
// in pt_BR (test_list_export_pt_BR), where printf-style writers put decimal commas into files.
#include "gui_test.h"
#include "message_recorder.h"
#include "sheet_reader.h"
#include "when_modal.h"
#include "xlsx_workbook.h"

#include "framework/dialogs/list_export.h"
#include "framework/services/csv_table_writer.h"
#include "framework/services/settings.h"
#include "framework/services/status_message.h"
#include "framework/services/xlsx_table_writer.h"
#include "framework/widgets/db_grid.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"
#include "core/packet_json.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qrv;
using core::FieldType;
using fw::ListExport;
using qrv::test::MessageRecorder;
using qrv::test::whenModal;

namespace {

// A list of rows code/name/date/score in a grid with titles; the name's OnGetText marks it as
// shown. The score is a text field, as typed scores are.
struct Fixture {
    core::ClientDataSet ds;
    core::DataSource src;
    fw::DBGrid grid;
    QTemporaryDir dir;
    explicit Fixture(int rows = 0)
    {
        ds.addField("CDCAND", FieldType::String, 12);
        ds.addField("NMCANDI", FieldType::String, 40).OnGetText = [](core::Field&, QString& t, bool shown) {
            if (shown && t == QStringLiteral("Zé"))
                t = QStringLiteral("Zé (sem sobrenome)");
        };
        ds.addField("DTAVALCAND", FieldType::DateTime);
        ds.addField("NRNOTA", FieldType::String, 15);
        src.setDataSet(&ds);
        grid.setDataSource(&src);
        grid.addColumn(QStringLiteral("CDCAND"), QStringLiteral("Código"));
        grid.addColumn(QStringLiteral("NMCANDI"), QStringLiteral("Nome"));
        grid.addColumn(QStringLiteral("DTAVALCAND"), QStringLiteral("Última Avaliação"));
        grid.addColumn(QStringLiteral("NRNOTA"), QStringLiteral("Nota"));
        core::Packet p;
        p.fields = {{"CDCAND", FieldType::String, 12},
                    {"NMCANDI", FieldType::String, 40},
                    {"DTAVALCAND", FieldType::DateTime, 0},
                    {"NRNOTA", FieldType::String, 15}};
        if (rows == 0) {
            p.rows = {{QStringLiteral("000001"), QStringLiteral("Ana; Paula"),
                       QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC), QStringLiteral("7,5")},
                      {QStringLiteral("000002"), QStringLiteral("Zé"), QVariant(), QStringLiteral("10")},
                      {QStringLiteral("000003"), QStringLiteral("=1+1"),
                       QDateTime(QDate(2024, 12, 31), QTime(0, 0), Qt::UTC), QStringLiteral("7/10")}};
        }
        for (int r = 0; r < rows; ++r)
            p.rows.push_back({QStringLiteral("%1").arg(r, 6, 10, QLatin1Char('0')),
                              QStringLiteral("Nome %1").arg(r),
                              QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), QStringLiteral("8")});
        ds.setDataJson(core::encodePacket(p));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

const QList<QStringList> kShown = {
    {"Código", "Nome", "Última Avaliação", "Nota"},
    {"000001", "Ana; Paula", "05/03/2025", "7,5"},
    {"000002", "Zé (sem sobrenome)", "", "10"},
    {QStringLiteral("000003"), QStringLiteral("=1+1"), "31/12/2024", "7/10"},
};

// Cells that a writer gets wrong: separators, quotes, line breaks, outer blanks, formula starts,
// leading zeros, negative and extreme numbers, dates with a time and at the ends of the calendar,
// empty and null cells, text beyond Latin-1. No field has OnGetText but the last one.
struct AwkwardList {
    core::ClientDataSet ds;
    core::DataSource src;
    fw::DBGrid grid;
    QTemporaryDir dir;
    AwkwardList()
    {
        ds.addField("CDCAND", FieldType::String, 12);
        ds.addField("NMCANDI", FieldType::String, 40);
        ds.addField("DTAVALCAND", FieldType::DateTime);
        ds.addField("NRIDADE", FieldType::Integer);
        ds.addField("VLNOTA", FieldType::Float);
        ds.addField("DSOBS", FieldType::String, 40).OnGetText = [](core::Field&, QString& t, bool shown) {
            if (shown && !t.isEmpty())
                t += QStringLiteral(" (obs.)");
        };
        src.setDataSet(&ds);
        grid.setDataSource(&src);
        for (const char* name : {"CDCAND", "NMCANDI", "DTAVALCAND", "NRIDADE", "VLNOTA", "DSOBS"})
            grid.addColumn(QString::fromLatin1(name), QString::fromLatin1(name));
        core::Packet p;
        p.fields = {{"CDCAND", FieldType::String, 12},      {"NMCANDI", FieldType::String, 40},
                    {"DTAVALCAND", FieldType::DateTime, 0}, {"NRIDADE", FieldType::Integer, 0},
                    {"VLNOTA", FieldType::Float, 0},        {"DSOBS", FieldType::String, 40}};
        const auto at = [](int y, int m, int d, int h = 0, int min = 0) {
            return QVariant(QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC));
        };
        const QStringList names = {QStringLiteral("a;b"),
                                   QStringLiteral("o \"bom\""),
                                   QStringLiteral("um\ndois"),
                                   QStringLiteral("um\rdois"),
                                   QStringLiteral(" antes"),
                                   QStringLiteral("depois "),
                                   QStringLiteral("=1+1"),
                                   QStringLiteral("-5"),
                                   QStringLiteral("+55 11"),
                                   QStringLiteral("@x"),
                                   QStringLiteral("\tx"),
                                   QStringLiteral("Fábio Conceição 日本 😀"),
                                   QString(),
                                   QStringLiteral("\"Zé\";1")};
        const QList<QVariant> dates = {at(2025, 3, 5), at(2024, 12, 31, 14, 30), QVariant(),
                                       at(1, 1, 1),    at(9999, 12, 31),         at(1899, 12, 30),
                                       at(1900, 2, 28)};
        const QList<QVariant> ints = {0, -42, QVariant(), 2147483647, -2147483647 - 1};
        const QList<QVariant> reals = {-3.25, 7.5, QVariant(), 1e20, 0.1};
        for (int r = 0; r < 28; ++r) {
            const QString& name = names[r % names.size()];
            p.rows.push_back({QStringLiteral("%1").arg(r, 6, 10, QLatin1Char('0')),
                              r == 12 ? QVariant() : QVariant(name), dates[r % dates.size()],
                              ints[r % ints.size()], reals[r % reals.size()],
                              r % 3 ? QVariant(name) : QVariant()});
        }
        ds.setDataJson(core::encodePacket(p));
    }
};

// The file the general path makes: the titles and every row's texts as the fields give them.
QByteArray csvFromTexts(const ListExport& exporter, int rows)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    fw::CsvTableWriter writer(out);
    writer.addRow(exporter.titles());
    for (int r = 1; r <= rows; ++r)
        writer.addRow(exporter.rowTexts(r));
    QString error;
    return writer.finish(error) ? out.data() : QByteArray();
}

// Answers dlgExportar: checks what it offers, then saves under `name` in `folder` (the name it
// suggests when `name` is empty), with the type box moved `typeDown` times first.
struct SaveAnswer {
    QString offeredFolder, offeredName, offeredFilter;
};
void answerSaveDialog(SaveAnswer& seen, const QString& folder, const QString& name, int typeDown = 0)
{
    qrv::test::whenModal(QStringLiteral("dlgExportar"), [&seen, folder, name, typeDown](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        QVERIFY(dlg);
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen = {QDir(dlg->directory()).absolutePath(), edit->text(), dlg->selectedNameFilter()};
        dlg->setDirectory(folder);
        auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < typeDown; ++i)
            QTest::keyClick(types, Qt::Key_Down);
        if (!name.isEmpty())
            edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
}

} // namespace

class TestListExport : public qrv::test::GuiTest {
    Q_OBJECT
private slots:
    void init() { clearSettings(); }

    void csvCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "Ana Paula" << QByteArray("Ana Paula");
        QTest::newRow("accents stay UTF-8") << "Fábio"
                                            << QByteArray("F\xC3\xA1"
                                                          "bio");
        QTest::newRow("separator") << "a;b" << QByteArray("\"a;b\"");
        QTest::newRow("quote doubled") << "o \"bom\"" << QByteArray("\"o \"\"bom\"\"\"");
        QTest::newRow("line break") << "um\ndois" << QByteArray("\"um\ndois\"");
        QTest::newRow("outer blank") << " 7" << QByteArray("\" 7\"");
        QTest::newRow("formula") << "=HYPERLINK(\"x\")" << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("plus") << "+55 11" << QByteArray("'+55 11");
        QTest::newRow("minus") << "-2+3" << QByteArray("'-2+3");
        QTest::newRow("lone carriage return") << "um\rdois" << QByteArray("\"um\rdois\"");
        QTest::newRow("at sign") << "@x" << QByteArray("'@x");
        QTest::newRow("date untouched") << "05/03/2025" << QByteArray("05/03/2025");
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("accent beside a quote") << "\"Zé\"" << QByteArray("\"\"\"Z\xC3\xA9\"\"\"");
        QTest::newRow("formula and separator") << "-1;2" << QByteArray("\"'-1;2\"");
    }
    void csvCells()
    {
        QFETCH(QString, cell);
        QFETCH(QByteArray, encoded);
        QCOMPARE(fw::CsvTableWriter::encodeCell(cell), encoded);
        QByteArray fromBytes("x");
        const QByteArray utf8 = cell.toUtf8();
        fw::CsvTableWriter::appendCell(fromBytes, std::string_view(utf8.constData(), size_t(utf8.size())));
        QCOMPARE(fromBytes, "x" + encoded);
    }

    void csvHoldsTheListAsShown()
    {
        Fixture f;
        const QString file = f.path(QStringLiteral("lista.csv"));
        QVERIFY(ListExport(f.grid, nullptr).writeFile(file));
        const QByteArray bytes = sheet_reader::readFile(file);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                                 "C\xC3\xB3"
                                 "digo;Nome;\xC3\x9Altima Avalia\xC3\xA7\xC3\xA3o;Nota\r\n"));
        QVERIFY(bytes.contains("\r\n000001;\"Ana; Paula\";05/03/2025;7,5\r\n"));
        QVERIFY(bytes.contains("\r\n000002;Z\xC3\xA9 (sem sobrenome);;10\r\n"));
        QVERIFY(bytes.endsWith("\r\n000003;'=1+1;31/12/2024;7/10\r\n"));
        QCOMPARE(f.files(), QStringList{QStringLiteral("lista.csv")});
    }

    // A list is written from its storage where the fields' texts are the stored values; the file
    // is the one the fields' texts give, byte for byte, in every state of the list.
    void csvIsTheFieldsTextsInEveryState_data()
    {
        QTest::addColumn<QString>("state");
        for (const char* state : {"loaded", "sorted", "editing", "inserting", "cell text", "leading"})
            QTest::newRow(state) << QString::fromLatin1(state);
    }
    void csvIsTheFieldsTextsInEveryState()
    {
        QFETCH(QString, state);
        AwkwardList l;
        ListExport exporter(l.grid, nullptr);
        if (state == QLatin1String("sorted"))
            l.ds.sortBy(1, true);
        if (state == QLatin1String("editing") || state == QLatin1String("inserting")) {
            l.ds.setRecNo(5);
            if (state == QLatin1String("editing"))
                l.ds.edit();
            else
                l.ds.insert();
            l.ds.fieldByName(QStringLiteral("NMCANDI")).setAsString(QStringLiteral("novo; \"nome\""));
            l.ds.fieldByName(QStringLiteral("DTAVALCAND")).setAsString(QStringLiteral("01/02/2003"));
            l.ds.fieldByName(QStringLiteral("NRIDADE")).setAsInteger(-7);
        }
        if (state == QLatin1String("cell text"))
            exporter.OnCellText = [](int column, QString& text) {
                if (column == 0)
                    text.prepend(QLatin1Char('#'));
            };
        if (state == QLatin1String("leading"))
            exporter.addLeadingColumn(QStringLiteral("Candidato"), QStringLiteral("=000001; Zé"));
        const QString file = l.dir.filePath(QStringLiteral("lista.csv"));
        QVERIFY(exporter.writeFile(file));
        const QByteArray expected = csvFromTexts(exporter, l.ds.recordCount());
        QVERIFY(expected.contains("\"o \"\"bom\"\"\";")); // the texts are the awkward ones
        QCOMPARE(sheet_reader::readFile(file), expected);
    }

    // The workbook written from storage holds cell for cell what the fields' texts give.
    void xlsxIsTheFieldsTextsCellForCell()
    {
        AwkwardList l;
        l.ds.setRecNo(3);
        l.ds.edit();
        l.ds.fieldByName(QStringLiteral("DTAVALCAND")).setAsString(QStringLiteral("01/02/2003"));
        ListExport exporter(l.grid, nullptr);
        exporter.setColumnKind(1, fw::CellKind::Number); // texts that read as numbers ("-5") become ones
        exporter.addLeadingColumn(QStringLiteral("Candidato"), QStringLiteral("000001"));
        const QString fast = l.dir.filePath(QStringLiteral("lista.xlsx"));
        QVERIFY(exporter.writeFile(fast));
        const QString general = l.dir.filePath(QStringLiteral("textos.xlsx"));
        {
            std::vector<fw::XlsxTableWriter::Column> columns{{0, fw::CellKind::Text}};
            for (int c = 0; c < l.grid.columnCount(); ++c)
                columns.push_back({0, exporter.columnKind(c)});
            fw::XlsxTableWriter writer(general, columns);
            writer.addRow(exporter.titles());
            for (int r = 1; r <= l.ds.recordCount(); ++r)
                writer.addRow(exporter.rowTexts(r));
            QString error;
            QVERIFY2(writer.finish(error), qPrintable(error));
        }
        const qrv::test::Workbook a = qrv::test::readWorkbook(fast);
        const qrv::test::Workbook b = qrv::test::readWorkbook(general);
        QVERIFY2(a.ok && b.ok, qPrintable(a.error + b.error));
        QCOMPARE(a.rows.size(), l.ds.recordCount() + 1);
        QCOMPARE(a.kinds(1), QStringLiteral("sssdnn ")); // typed where the column's kind says
        QCOMPARE(a.kinds(8), QStringLiteral("ssnd  s")); // "-5" read as a number
        for (int r = 0; r < a.rows.size(); ++r) {
            QCOMPARE(a.rows[r].size(), b.rows[r].size());
            for (int c = 0; c < a.rows[r].size(); ++c) {
                QCOMPARE(a.rows[r][c].kind, b.rows[r][c].kind);
                QCOMPARE(a.rows[r][c].value, b.rows[r][c].value);
                QCOMPARE(a.rows[r][c].format, b.rows[r][c].format);
            }
        }
    }

    // Read back by openpyxl: the list as shown, dates as date cells shown dd/mm/yyyy, the score a
    // number where it reads as one, codes and everything else texts (never a formula).
    void xlsxHoldsTheListAsShownInTypedCells()
    {
        Fixture f;
        const QString file = f.path(QStringLiteral("lista.xlsx"));
        ListExport exporter(f.grid, nullptr);
        QCOMPARE(exporter.columnKind(2), fw::CellKind::Date); // by the field's type
        QCOMPARE(exporter.columnKind(3), fw::CellKind::Text);
        exporter.setColumnKind(3, fw::CellKind::Number);
        QVERIFY(exporter.writeFile(file));
        const qrv::test::Workbook book = qrv::test::readWorkbook(file);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.shown(), kShown);
        QCOMPARE(book.kinds(0), QStringLiteral("ssss"));
        QCOMPARE(book.kinds(1), QStringLiteral("ssdn"));
        QCOMPARE(book.kinds(2), QStringLiteral("ss n"));
        QCOMPARE(book.kinds(3), QStringLiteral("ssds")); // "7/10" is no number: kept as typed
        QCOMPARE(book.rows[1][2].value, QStringLiteral("2025-03-05T00:00:00"));
        QCOMPARE(book.rows[1][2].format, QStringLiteral("dd/mm/yyyy"));
        QCOMPARE(book.rows[1][3].value, QStringLiteral("7.5"));
        // Every number of the file's own XML with a point (the column widths are fractions).
        const QByteArray sheet =
            sheet_reader::zipEntry(sheet_reader::readFile(file), "xl/worksheets/sheet1.xml");
        QVERIFY(sheet.contains("<col "));
        QVERIFY2(!QRegularExpression(QStringLiteral("=\"[0-9]+,[0-9]+\""))
                      .match(QString::fromUtf8(sheet))
                      .hasMatch(),
                 sheet.left(600).constData());
        QCOMPARE(f.files(), QStringList{QStringLiteral("lista.xlsx")});
    }

    // The type chosen in the dialog gives the suffix of a name typed without one.
    void theSaveDialogGivesTheChosenType_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("typeDown"); // presses of Down on the type box (0: the workbook)
        QTest::addColumn<QString>("file");
        QTest::newRow("workbook") << "lista" << 0 << "lista.xlsx";
        QTest::newRow("csv") << "lista" << 1 << "lista.csv";
        QTest::newRow("suffix typed") << "lista.csv" << 0 << "lista.csv";
    }
    void theSaveDialogGivesTheChosenType()
    {
        QFETCH(QString, typed);
        QFETCH(int, typeDown);
        QFETCH(QString, file);
        Fixture f;
        QWidget parent;
        whenModal(QStringLiteral("dlgExportar"), [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            QVERIFY(dlg->testOption(QFileDialog::DontUseNativeDialog));
            dlg->setDirectory(f.dir.path());
            auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; i < typeDown; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            QTest::keyClick(dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
        });
        QCOMPARE(QFileInfo(ListExport(f.grid, &parent).askFileName()).fileName(), file);
    }

    // The dialog opens in the Documents folder and on the workbook the first time, then where and
    // with the type the last export chose (kept in the settings file, so also in the next
    // session); it suggests the list's name with the day, and the status bar says what was written.
    void theSaveDialogRemembersFolderAndTypeAndSuggestsAName()
    {
        Fixture f;
        ListExport first(f.grid, nullptr);
        first.setSuggestedName(QStringLiteral("Testes 000001 Ana/Paula"));
        SaveAnswer seen;
        answerSaveDialog(seen, f.dir.path(), {}, 1);
        QVERIFY(first.run());
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(seen.offeredFolder,
                 QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath());
        QCOMPARE(seen.offeredName, QStringLiteral("Testes 000001 AnaPaula %1.xlsx").arg(today()));
        QCOMPARE(seen.offeredFilter, QStringLiteral("Planilha (*.xlsx)"));
        // The suggested name followed the type chosen.
        const QString written = f.path(QStringLiteral("Testes 000001 AnaPaula %1.csv").arg(today()));
        QVERIFY(QFile::exists(written));
        QCOMPARE(fw::StatusMessage::instance().text(),
                 QStringLiteral("3 linhas exportadas para %1").arg(QDir::toNativeSeparators(written)));

        QVERIFY(QSettings(settingsFile(), QSettings::IniFormat).contains(QStringLiteral("exportacao/pasta")));
        ListExport next(f.grid, nullptr);
        answerSaveDialog(seen, f.dir.path(), QStringLiteral("outra"));
        QVERIFY(next.run());
        QCOMPARE(seen.offeredFolder, QDir(f.dir.path()).absolutePath());
        QCOMPARE(seen.offeredName, QStringLiteral("Lista %1.csv").arg(today()));
        QCOMPARE(seen.offeredFilter, QStringLiteral("Texto separado por ponto e vírgula (*.csv)"));
        QVERIFY(QFile::exists(f.path(QStringLiteral("outra.csv"))));
    }

    // Cancelling while it runs leaves no file, and an earlier file as it was.
    void cancellingLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("existing");
        QTest::newRow("csv") << "lista.csv" << false;
        QTest::newRow("xlsx") << "lista.xlsx" << false;
        QTest::newRow("csv over an earlier file") << "lista.csv" << true;
    }
    void cancellingLeavesNothingBehind()
    {
        QFETCH(QString, name);
        QFETCH(bool, existing);
        Fixture f(60000);
        const QString file = f.path(name);
        if (existing) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("anterior");
        }
        QWidget parent;
        parent.show();
        ListExport::setProgressDelay(0);
        bool shown = false;
        whenModal(QStringLiteral("frmProgressoExportacao"), [&](QWidget* w) {
            shown = true;
            qobject_cast<QProgressDialog*>(w)->cancel();
        });
        const bool written = ListExport(f.grid, &parent).writeFile(file);
        ListExport::setProgressDelay(400);
        QVERIFY(shown);
        QVERIFY(!written);
        QCOMPARE(f.files(), existing ? QStringList{name} : QStringList());
        if (existing)
            QCOMPARE(sheet_reader::readFile(file), QByteArray("anterior"));
    }

    // Packing a long list's workbook runs aside while the screen's timers run and the progress
    // dialog says what is going on. (A timer of no interval fires whenever events are processed:
    // packing is quick now, and the screen gets events at least once while it runs.)
    void aWorkbookIsPackedWhileTheScreenLives()
    {
        Fixture f(60000);
        QWidget parent;
        parent.show();
        ListExport::setProgressDelay(0);
        QString seen;
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, &parent, [&] {
            if (auto* dlg = parent.findChild<QProgressDialog*>(QStringLiteral("frmProgressoExportacao")))
                if (dlg->labelText().startsWith(QStringLiteral("Gravando")))
                    seen = dlg->labelText();
        });
        look.start();
        const bool written = ListExport(f.grid, &parent).writeFile(f.path(QStringLiteral("lista.xlsx")));
        ListExport::setProgressDelay(400);
        QVERIFY(written);
        QCOMPARE(seen, QStringLiteral("Gravando a planilha..."));
        QVERIFY(qrv::test::readWorkbook(f.path(QStringLiteral("lista.xlsx"))).ok);
    }

    void aFileThatCannotBeWrittenIsSaidAndLeavesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << "lista.csv";
        QTest::newRow("xlsx") << "lista.xlsx";
    }
    void aFileThatCannotBeWrittenIsSaidAndLeavesNothing()
    {
        QFETCH(QString, name);
        Fixture f;
        QFile blocker(f.path(QStringLiteral("pasta")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        const QString file = f.path(QStringLiteral("pasta/") + name);
        MessageRecorder messages;
        QVERIFY(!ListExport(f.grid, nullptr).writeFile(file));
        QCOMPARE(messages.shown.size(), size_t(1));
        QCOMPARE(messages.lastKind(), fw::MsgKind::Error);
        QVERIFY2(messages.lastText().startsWith(QStringLiteral("Não foi possível exportar a lista para \"")),
                 qPrintable(messages.lastText()));
        QCOMPARE(f.files(), QStringList{QStringLiteral("pasta")});
    }
};

QTEST_MAIN(TestListExport)
#include "test_list_export.moc"
