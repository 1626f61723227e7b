#pragma once
#include "framework/fw_export.h"
#include "framework/services/table_sink.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace qrv::fw {

class DBGrid;
class ListRowReader;

// "Exportar lista...": the grid's columns, titles and rows as the grid shows them (the fields'
// display texts: codes as stored, dates dd/mm/yyyy, whatever OnGetText shows) written to a .xlsx
// workbook or a .csv file. The file is asked for in Qt's own save dialog `dlgExportar` (in
// Portuguese through the toolkit's translations), which opens in the folder and with the type of
// the last export (else the Documents folder and the workbook) and suggests "<name> dd-mm-yyyy";
// the rows are written under the progress dialog `frmProgressoExportacao`, which can cancel, and
// the status bar then says how many rows went where. The file appears only whole: it is written
// aside and renamed at the end (QSaveFile), so a cancelled or failed export leaves nothing behind,
// and an existing file is replaced only by a complete one.
//
// In a workbook, a date column's cells are dates and a number column's cells numbers (where the
// text shown reads as one); every other cell is a text, codes with their leading zeros.
class QRV_FW_EXPORT ListExport {
public:
    enum class Format { Csv, Xlsx };

    ListExport(DBGrid& grid, QWidget* parent);

    // Asks for the file and writes it; false when cancelled or refused (the reason was shown).
    bool run();
    // dlgExportar; the chosen path with the suffix of the chosen type; empty when cancelled. An
    // accepted choice is remembered (folder and type) for the next export, in this session and
    // the next.
    QString askFileName();
    // Writes the file under the progress dialog; false when cancelled or refused (reason shown).
    bool writeFile(const QString& path);

    static Format formatOf(const QString& path); // by the suffix, .csv unless .xlsx
    QStringList titles() const;
    QStringList rowTexts(int recNo) const; // the leading values, then what the grid shows in that row

    // Columns before the grid's, with one value for every row: the record a detail grid belongs to
    // (the candidate whose tests are listed), which the grid itself does not repeat.
    void addLeadingColumn(const QString& title, const QString& value);

    // What a grid column's cells are in a workbook; while none is set, by the field's type (dates,
    // numbers, else texts). A text field that holds numbers (a score typed as "7,5") is set here.
    void setColumnKind(int column, CellKind kind);
    CellKind columnKind(int column) const;

    // The suggested file name's start (a file name's characters only; "Lista" while none is
    // set); the day and the chosen type's suffix are added: "Candidatos 19-12-2026.xlsx".
    void setSuggestedName(const QString& name);
    QString suggestedFileName(Format format) const;

    // For a grid whose OnDrawColumnCell shows another text than the field's display text: called
    // for each cell with the row active in the data set, the column and the display text.
    std::function<void(int column, QString& text)> OnCellText;

    // How long an export runs before its progress dialog appears, in milliseconds.
    static void setProgressDelay(int ms);
    static int progressDelay();

private:
    bool fail(const QString& path, const QString& reason) const;
    ListRowReader rowReader() const;
    QString startFolder() const;
    void remember(const QString& path) const;

    DBGrid& m_grid;
    QPointer<QWidget> m_parent;
    std::vector<std::pair<QString, QString>> m_leading;
    std::map<int, CellKind> m_kinds;
    QString m_suggestedName;
};

} // namespace qrv::fw
