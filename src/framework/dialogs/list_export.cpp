/*
 * Writes the rows of a grid's data set, under the grid's column titles, to an xlsx or CSV file.
 * run asks for a path and hands it to writeFile, which picks the format from the suffix, feeds a
 * sink row by row under a progress dialog and puts the finished file in place only at the end.
 * Leading columns, column kinds and the suggested name have to be set before that. The folder and
 * format last chosen are kept in the settings for the next dialog.
 */
#include "framework/dialogs/list_export.h"

#include "framework/connection/responsive_call.h"
#include "framework/dialogs/list_row_reader.h"

#include "framework/services/csv_table_writer.h"
#include "framework/services/message_hook.h"
#include "framework/services/settings.h"
#include "framework/services/status_message.h"
#include "framework/services/xlsx_table_writer.h"
#include "framework/widgets/db_grid.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <memory>
#include <optional>
#include <vector>

namespace qrv::fw {

namespace {

// Shared by all exports; writeFile reads it when it creates its progress dialog.
int s_progressDelay = 400;
constexpr int kRowsPerStep = 2048; // rows written between two looks at the clock
constexpr int kShowEveryMs = 40;   // and between two looks at the progress dialog

// The save dialog hands these texts back, and comparing with them decides the format, so the two
// have to stay different.
const QString kXlsxFilter = QStringLiteral("Planilha (*.xlsx)");
const QString kCsvFilter = QStringLiteral("Texto separado por ponto e vírgula (*.csv)");
// Where the last export went, in the shared settings file.
const QString kFolderKey = QStringLiteral("exportacao/pasta");
const QString kFormatKey = QStringLiteral("exportacao/formato");

// Groups digits the Brazilian way: 12345 becomes "12.345".
QString number(qint64 n)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

// Also the value stored under kFormatKey, which askFileName compares with "csv" to restore the
// last type.
QString suffixOf(ListExport::Format format)
{
    return format == ListExport::Format::Csv ? QStringLiteral("csv") : QStringLiteral("xlsx");
}

// A name's characters that no file name may hold here or on the office's other systems.
QString fileNameSafe(const QString& name)
{
    // Simplifying afterwards closes the gaps left by dropped characters: "Notas: a / b" becomes
    // "Notas a b". A name made only of forbidden characters ends up empty, and suggestedFileName
    // then falls back to "Lista".
    QString out;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && !QStringLiteral("/\\:*?\"<>|").contains(c))
            out += c;
    return out.simplified();
}

// The reason a file could not be written, in the user's language.
QString reasonOf(const QFileDevice& f)
{
    switch (f.error()) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("sem permissão para gravar nesse local");
    case QFileDevice::OpenError:
        return QStringLiteral("não foi possível criar o arquivo nesse local");
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        return QStringLiteral("falha ao gravar (o disco pode estar cheio)");
    default:
        return QStringLiteral("falha ao gravar o arquivo");
    }
}

// Copies the finished workbook into the file being saved.
bool copyInto(const QString& from, QSaveFile& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Pieces of 1 MiB keep a large workbook out of memory. An empty piece before the end means a
    // read error; without that test the loop would not end.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

CellKind kindOfField(const core::Field* f)
{
    // A grid column may have no field behind it; it is then written as text.
    if (!f)
        return CellKind::Text;
    switch (f->dataType()) {
    case core::FieldType::DateTime:
        return CellKind::Date;
    case core::FieldType::Integer:
    case core::FieldType::Float:
        return CellKind::Number;
    default:
        return CellKind::Text;
    }
}

} // namespace

ListExport::ListExport(DBGrid& grid, QWidget* parent) : m_grid(grid), m_parent(parent) {}

void ListExport::setProgressDelay(int ms)
{
    s_progressDelay = ms;
}

int ListExport::progressDelay()
{
    return s_progressDelay;
}

ListExport::Format ListExport::formatOf(const QString& path)
{
    // Anything but xlsx, in upper or lower case, is written as CSV, including a path with no
    // suffix.
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0 ? Format::Xlsx
                                                                                             : Format::Csv;
}

void ListExport::addLeadingColumn(const QString& title, const QString& value)
{
    // Leading columns stand before the grid's, in the order added. titles, rowReader and the
    // widths in writeFile all follow that order, so a change to one has to be made in all three.
    m_leading.emplace_back(title, value);
}

void ListExport::setColumnKind(int column, CellKind kind)
{
    m_kinds[column] = kind;
}

CellKind ListExport::columnKind(int column) const
{
    const auto set = m_kinds.find(column);
    // A kind set by the caller wins over the field's type. The index counts grid columns only, so
    // leading columns do not shift it.
    return set != m_kinds.end() ? set->second : kindOfField(m_grid.column(column).field());
}

void ListExport::setSuggestedName(const QString& name)
{
    m_suggestedName = fileNameSafe(name);
}

QString ListExport::suggestedFileName(Format format) const
{
    const QString name = m_suggestedName.isEmpty() ? QStringLiteral("Lista") : m_suggestedName;
    return name + QLatin1Char(' ') + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) +
           QLatin1Char('.') + suffixOf(format);
}

bool ListExport::run()
{
    const QString path = askFileName();
    // An empty path means the user cancelled: false, with no message.
    return !path.isEmpty() && writeFile(path);
}

QString ListExport::startFolder() const
{
    const QString last = openSettings()->value(kFolderKey).toString();
    // A remembered folder that no longer exists is passed over for the documents folder, then for
    // the home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void ListExport::remember(const QString& path) const
{
    auto s = openSettings();
    s->setValue(kFolderKey, QFileInfo(path).absolutePath());
    s->setValue(kFormatKey, suffixOf(formatOf(path)));
}

QString ListExport::askFileName()
{
    QFileDialog dlg(m_parent, QStringLiteral("Exportar lista"));
    dlg.setObjectName(QStringLiteral("dlgExportar"));
    // Qt's own dialog is needed for the labels below and for the name box that the filter handler
    // looks up with findChild.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters({kXlsxFilter, kCsvFilter});
    dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("Salvar em:"));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Nome do arquivo:"));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Salvar"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dlg.setDirectory(startFolder());
    const Format last =
        openSettings()->value(kFormatKey).toString() == QLatin1String("csv") ? Format::Csv : Format::Xlsx;
    dlg.selectNameFilter(last == Format::Csv ? kCsvFilter : kXlsxFilter);
    dlg.setDefaultSuffix(suffixOf(last));
    dlg.selectFile(suggestedFileName(last));
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [this, &dlg](const QString& filter) {
        const Format chosen = filter == kCsvFilter ? Format::Csv : Format::Xlsx;
        dlg.setDefaultSuffix(suffixOf(chosen));
        // The suggested name follows the type; a name the user typed is left as it is.
        auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const Format other = chosen == Format::Csv ? Format::Xlsx : Format::Csv;
        // Text equal to the other type's suggestion means the user has not edited the name.
        if (edit && edit->text() == suggestedFileName(other))
            edit->setText(suggestedFileName(chosen));
    });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    QString path = dlg.selectedFiles().constFirst();
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString wanted = suffixOf(dlg.selectedNameFilter() == kCsvFilter ? Format::Csv : Format::Xlsx);
    // A typed csv or xlsx suffix wins over the selected type, since writeFile goes by the suffix.
    // Any other ending is kept as part of the name: "vendas.v2" with the xlsx filter becomes
    // "vendas.v2.xlsx".
    if (suffix != QLatin1String("csv") && suffix != QLatin1String("xlsx"))
        path += QLatin1Char('.') + wanted;
    // Stored before anything is written, so the choice is remembered even if the export then
    // fails.
    remember(path);
    return path;
}

QStringList ListExport::titles() const
{
    QStringList out;
    for (const auto& leading : m_leading)
        out << leading.first;
    for (int c = 0; c < m_grid.columnCount(); ++c)
        out << m_grid.column(c).title();
    return out;
}

// Needs a data set, which it dereferences: rowTexts tests for one first, and writeFile calls this
// only when there are rows.
ListRowReader ListExport::rowReader() const
{
    std::vector<const core::Field*> fields;
    for (int c = 0; c < m_grid.columnCount(); ++c)
        fields.push_back(m_grid.column(c).field());
    QStringList leading;
    for (const auto& column : m_leading)
        leading << column.second;
    return ListRowReader(*m_grid.dataSet(), std::move(fields), std::move(leading), OnCellText);
}

QStringList ListExport::rowTexts(int recNo) const
{
    return m_grid.dataSet() ? rowReader().texts(recNo) : QStringList();
}

// The result is false in every case, so a caller can report and leave in one return statement.
bool ListExport::fail(const QString& path, const QString& reason) const
{
    showMessage(MsgKind::Error,
                QStringLiteral("Não foi possível exportar a lista para \"%1\": %2.")
                    .arg(QDir::toNativeSeparators(path), reason),
                MsgButtons::Ok);
    return false;
}

bool ListExport::writeFile(const QString& path)
{
    core::ClientDataSet* ds = m_grid.dataSet();
    const int rows = ds && ds->active() ? ds->recordCount() : 0;
    const Format format = formatOf(path);
    // The title row takes one of the sheet's rows, hence rows + 1 here and kMaxRows - 1 in the
    // message. Testing before the file is opened leaves the target untouched.
    if (format == Format::Xlsx && rows + 1 > XlsxTableWriter::kMaxRows)
        return fail(path, QStringLiteral("a lista tem %1 linhas e uma planilha comporta no máximo %2")
                              .arg(number(rows), number(XlsxTableWriter::kMaxRows - 1)));

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // cancelled export leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(path, reasonOf(out));

    QTemporaryFile workbook(QDir::tempPath() + QStringLiteral("/qrv-exportacao-XXXXXX.xlsx"));
    // Declared after both files, so it is destroyed before them on every way out.
    std::unique_ptr<TableSink> sink;
    if (format == Format::Xlsx) {
        if (!workbook.open())
            return fail(path, reasonOf(workbook));
        // Opening gave the temporary file its unique name; the writer gets that name, not this
        // handle. The file is removed when workbook goes out of scope.
        workbook.close();
        std::vector<XlsxTableWriter::Column> columns;
        // Wide enough for the longer of title and value, plus 2: a title of 7 characters over a
        // value of 12 gives 14. No grid column exists here to take a width from.
        for (const auto& leading : m_leading)
            columns.push_back(
                {double(qMax(leading.first.size(), leading.second.size()) + 2), CellKind::Text});
        for (int c = 0; c < m_grid.columnCount(); ++c)
            columns.push_back({m_grid.column(c).width() / 7.0, columnKind(c)});
        sink = std::make_unique<XlsxTableWriter>(workbook.fileName(), columns);
    } else {
        sink = std::make_unique<CsvTableWriter>(out);
    }

    QProgressDialog progress(QStringLiteral("Exportando a lista..."), QStringLiteral("Cancelar"), 0, rows,
                             m_parent);
    progress.setObjectName(QStringLiteral("frmProgressoExportacao"));
    progress.setWindowTitle(QStringLiteral("Exportar lista"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(s_progressDelay);
    // Otherwise the dialog would reset and hide on reaching the last row, while a workbook still
    // has to be packed under it.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    // Written even for a closed or empty list, whose export is then a file with titles only.
    sink->addRow(titles());
    // Optional because an empty export may have no data set at all, and rowReader needs one.
    std::optional<ListRowReader> reader;
    if (rows > 0)
        reader.emplace(rowReader()); // the columns looked at once, not per cell
    QElapsedTimer sinceShown;
    sinceShown.start();
    // Records count from 1. With 10000 rows the clock is read at 2048, 4096, 6144 and 8192, and
    // the dialog is updated there only if 40 ms have passed; row 10000 updates it regardless, so a
    // last Cancelar click is still seen.
    for (int r = 1; r <= rows; ++r) {
        sink->addRowUtf8(reader->utf8(r));
        // The dialog is looked at by time: drawing its label every 2048 rows cost ~6 % of a long
        // CSV export.
        if ((r % kRowsPerStep == 0 && sinceShown.elapsed() >= kShowEveryMs) || r == rows) {
            sinceShown.restart();
            progress.setLabelText(
                QStringLiteral("Exportando a lista: %1 de %2 linhas...").arg(number(r), number(rows)));
            progress.setValue(r); // lets the dialog show and take a click on Cancelar
            if (progress.wasCanceled()) {
                // Cancelling is the user's own choice, so no error is shown.
                out.cancelWriting();
                return false;
            }
        }
    }
    QString reason;
    bool finished = false;
    if (format == Format::Xlsx) {
        // Packing a long list's workbook takes seconds: the screen keeps painting meanwhile.
        progress.setCancelButton(nullptr);
        progress.setLabelText(QStringLiteral("Gravando a planilha..."));
        // The lambda may capture locals by reference because runResponsive returns only when the
        // work is done. Cancelling is no longer checked from here on, which is why the button is
        // gone.
        runResponsive([&] { finished = sink->finish(reason); });
    } else {
        finished = sink->finish(reason);
    }
    // The comma operator drops the pending output first, then returns the false that comes from
    // fail.
    if (!finished)
        return out.cancelWriting(), fail(path, reason);
    // The packed workbook goes through the QSaveFile as well, so xlsx gets the same all-or-nothing
    // replacement as CSV.
    if (format == Format::Xlsx && !copyInto(workbook.fileName(), out))
        return out.cancelWriting(), fail(path, reasonOf(out));
    // Only here does the target file appear or change, so this step can still fail after all rows
    // were written.
    if (!out.commit())
        return fail(path, reasonOf(out));
    const QString where = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    showStatus(rows == 1 ? QStringLiteral("1 linha exportada para %1").arg(where)
                         : QStringLiteral("%1 linhas exportadas para %2").arg(number(rows), where));
    return true;
}

} // namespace qrv::fw
