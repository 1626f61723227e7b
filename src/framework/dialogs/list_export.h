#pragma once
#include "framework/fw_export.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace qrv::fw {

class DBGrid;

// "Exportar lista...": the grid's columns, titles and rows as the grid shows them (the fields'
// display texts: codes as stored, dates dd/mm/yyyy, whatever OnGetText shows) written to a .xlsx
// workbook or a .csv file. The file is asked for in Qt's own save dialog `dlgExportar`; the rows are
// written under the progress dialog `frmProgressoExportacao`, which can cancel. The file appears
// only whole: it is written aside and renamed at the end (QSaveFile), so a cancelled or failed export
// leaves nothing behind, and an existing file is replaced only by a complete one.
class QRV_FW_EXPORT ListExport {
public:
    enum class Format { Csv, Xlsx };

    ListExport(DBGrid& grid, QWidget* parent);

    // Asks for the file and writes it; false when cancelled or refused (the reason was shown).
    bool run();
    // dlgExportar; the chosen path with the suffix of the chosen type; empty when cancelled.
    QString askFileName();
    // Writes the file under the progress dialog; false when cancelled or refused (reason shown).
    bool writeFile(const QString& path);

    static Format formatOf(const QString& path); // by the suffix, .csv unless .xlsx
    QStringList titles() const;
    QStringList rowTexts(int recNo) const; // what the grid shows in that row

    // For a grid whose OnDrawColumnCell shows another text than the field's display text: called
    // for each cell with the row active in the data set, the column and the display text.
    std::function<void(int column, QString& text)> OnCellText;

    // How long an export runs before its progress dialog appears, in milliseconds.
    static void setProgressDelay(int ms);
    static int progressDelay();

private:
    bool fail(const QString& path, const QString& reason) const;

    DBGrid& m_grid;
    QPointer<QWidget> m_parent;
};

} // namespace qrv::fw
