#pragma once
#include "framework/fw_export.h"

#include <QDialog>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace qrv::core {
class ClientDataSet;
}

namespace qrv::fw {

class DataSetModel;

// The lookup window of Pesquisar_Plus (frmPesquisa, single choice) and PesquisaLista
// (frmPesquisaLista, multiple choice): the grid dbgPesquisa over the rows, the search box
// edtPesquisa and the buttons. Typing searches as you type (letter case and accents ignored; the
// column whose title was clicked first, then the others); Up/Down/PgUp/PgDn in the search box
// move in the grid; Enter picks (or confirms the marks); Esc cancels; in the multiple list Space
// or a click on the mark box marks and unmarks the current row.
class QRV_FW_EXPORT LookupDialog : public QDialog {
    Q_OBJECT
public:
    LookupDialog(core::ClientDataSet* dataSet, bool multiple, const QString& title,
                 QWidget* parent = nullptr);
    ~LookupDialog() override;

    // Single choice: the search box hides the rows that do not match instead of moving.
    void setFilterRows(bool on);
    void setCurrentRecNo(int recNo);
    int currentRecNo() const; // 0 when there is no row
    void setMarked(const std::vector<int>& recNos);
    std::vector<int> marked() const;
    void toggleCurrent();

    QLineEdit* searchBox() const { return m_search; }
    QTableView* grid() const { return m_grid; }
    DataSetModel* model() const { return m_model; }
    int searchColumn() const { return m_searchColumn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tryAccept();
    void searchChanged(const QString& text);
    void updateStatus();
    void setSearchColumn(int column);

    bool m_multiple;
    bool m_filterRows = false;
    int m_searchColumn = 0;
    bool m_searchColumnChosen = false;
    DataSetModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace qrv::fw
