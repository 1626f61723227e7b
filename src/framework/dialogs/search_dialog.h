#pragma once
#include "framework/fw_export.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace qrv::core {
class ClientDataSet;
}

namespace qrv::fw {

// The search window of Procura (frmProcura): a column (cmbCampo), a text (edtProcura) and the
// buttons "Procurar" (Enter; moves the data set to the next matching row, wrapping) and "Fechar".
class QRV_FW_EXPORT SearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit SearchDialog(core::ClientDataSet& dataSet, QWidget* parent = nullptr);

    // One search from the row after the current one; true when a row was found (it is current).
    bool searchNext();
    bool foundAny() const { return m_foundAny; }

    QComboBox* fieldBox() const { return m_fields; }
    QLineEdit* textBox() const { return m_text; }

    // The next row (1-based) after `after` whose field text contains the text (case and accents
    // ignored), wrapping; 0 when none.
    static int findNext(core::ClientDataSet& dataSet, int fieldIndex, const QString& text, int after);

private:
    core::ClientDataSet& m_dataSet;
    QComboBox* m_fields = nullptr;
    QLineEdit* m_text = nullptr;
    QLabel* m_status = nullptr;
    bool m_foundAny = false;
};

} // namespace qrv::fw
