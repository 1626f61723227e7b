#include "framework/dialogs/list_export.h"

#include "framework/services/csv_table_writer.h"
#include "framework/services/message_hook.h"
#include "framework/services/xlsx_table_writer.h"
#include "framework/widgets/db_grid.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTemporaryFile>
#include <memory>
#include <vector>

namespace qrv::fw {

namespace {

int s_progressDelay = 400;
constexpr int kRowsPerStep = 2048; // rows written between two looks at the progress dialog

const QString kXlsxFilter = QStringLiteral("Planilha (*.xlsx)");
const QString kCsvFilter = QStringLiteral("Texto separado por ponto e vírgula (*.csv)");

QString number(qint64 n)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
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
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            return false;
    }
    return true;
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
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0 ? Format::Xlsx
                                                                                             : Format::Csv;
}

bool ListExport::run()
{
    const QString path = askFileName();
    return !path.isEmpty() && writeFile(path);
}

QString ListExport::askFileName()
{
    QFileDialog dlg(m_parent, QStringLiteral("Exportar lista"));
    dlg.setObjectName(QStringLiteral("dlgExportar"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters({kXlsxFilter, kCsvFilter});
    dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("Salvar em:"));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Nome do arquivo:"));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Salvar"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dlg.setDefaultSuffix(QStringLiteral("xlsx"));
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString& filter) {
        dlg.setDefaultSuffix(filter == kCsvFilter ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    QString path = dlg.selectedFiles().constFirst();
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString wanted =
        dlg.selectedNameFilter() == kCsvFilter ? QStringLiteral("csv") : QStringLiteral("xlsx");
    if (suffix != QLatin1String("csv") && suffix != QLatin1String("xlsx"))
        path += QLatin1Char('.') + wanted;
    return path;
}

QStringList ListExport::titles() const
{
    QStringList out;
    for (int c = 0; c < m_grid.columnCount(); ++c)
        out << m_grid.column(c).title();
    return out;
}

QStringList ListExport::rowTexts(int recNo) const
{
    QStringList out;
    core::ClientDataSet* ds = m_grid.dataSet();
    if (!ds)
        return out;
    core::ClientDataSet::ActiveRecordScope scope(*ds, recNo);
    for (int c = 0; c < m_grid.columnCount(); ++c) {
        const core::Field* f = m_grid.column(c).field();
        QString text = f ? f->displayText() : QString();
        if (OnCellText)
            OnCellText(c, text);
        out << text;
    }
    return out;
}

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
    if (format == Format::Xlsx && rows + 1 > XlsxTableWriter::kMaxRows)
        return fail(path, QStringLiteral("a lista tem %1 linhas e uma planilha comporta no máximo %2")
                              .arg(number(rows), number(XlsxTableWriter::kMaxRows - 1)));

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(path, reasonOf(out));

    QTemporaryFile workbook(QDir::tempPath() + QStringLiteral("/qrv-exportacao-XXXXXX.xlsx"));
    std::unique_ptr<TableSink> sink;
    if (format == Format::Xlsx) {
        if (!workbook.open())
            return fail(path, reasonOf(workbook));
        workbook.close();
        std::vector<double> widths;
        for (int c = 0; c < m_grid.columnCount(); ++c)
            widths.push_back(m_grid.column(c).width() / 7.0);
        sink = std::make_unique<XlsxTableWriter>(workbook.fileName(), widths);
    } else {
        sink = std::make_unique<CsvTableWriter>(out);
    }

    QProgressDialog progress(QStringLiteral("Exportando a lista..."), QStringLiteral("Cancelar"), 0, rows,
                             m_parent);
    progress.setObjectName(QStringLiteral("frmProgressoExportacao"));
    progress.setWindowTitle(QStringLiteral("Exportar lista"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(s_progressDelay);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    sink->addRow(titles());
    for (int r = 1; r <= rows; ++r) {
        sink->addRow(rowTexts(r));
        if (r % kRowsPerStep == 0 || r == rows) {
            progress.setLabelText(
                QStringLiteral("Exportando a lista: %1 de %2 linhas...").arg(number(r), number(rows)));
            progress.setValue(r); // lets the dialog show and take a click on Cancelar
            if (progress.wasCanceled()) {
                out.cancelWriting();
                return false;
            }
        }
    }
    QString reason;
    if (!sink->finish(reason))
        return out.cancelWriting(), fail(path, reason);
    if (format == Format::Xlsx && !copyInto(workbook.fileName(), out))
        return out.cancelWriting(), fail(path, reasonOf(out));
    if (!out.commit())
        return fail(path, reasonOf(out));
    return true;
}

} // namespace qrv::fw
