/*
 * Searches one column of a data set for a text and moves the data set to the row found. The window
 * stays open between searches, and since each one starts after the current record, pressing the
 * button again walks through the matches. findNext() does the search without a window and without
 * moving anything, so callers with no dialog can use it too; searchNext() reads the controls,
 * calls it, then moves the record and reports.
 */
#include "framework/dialogs/search_dialog.h"

#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/widgets/cell_text.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qrv::fw {

SearchDialog::SearchDialog(core::ClientDataSet& dataSet, QWidget* parent)
    : QDialog(parent), m_dataSet(dataSet)
{
    setObjectName(QStringLiteral("frmProcura"));
    setWindowTitle(QStringLiteral("Procurar"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    m_fields = new QComboBox(this);
    m_fields->setObjectName(QStringLiteral("cmbCampo"));
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const core::Field& f = dataSet.field(i);
        // The list shows the label but carries the field name, which searchNext() uses to find the
        // field again.
        if (f.visible)
            m_fields->addItem(f.label(), f.fieldName());
    }
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("edtProcura"));
    form->addRow(QStringLiteral("&Campo:"), m_fields);
    form->addRow(QStringLiteral("&Texto:"), m_text);
    layout->addLayout(form);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    layout->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(this);
    // The action role keeps the window open after a search; the accept role would emit accepted
    // instead.
    QPushButton* find = buttons->addButton(QStringLiteral("&Procurar"), QDialogButtonBox::ActionRole);
    find->setObjectName(QStringLiteral("btnProcurar"));
    find->setDefault(true);
    QPushButton* close = buttons->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnFechar"));
    connect(find, &QPushButton::clicked, this, [this] { guard([this] { searchNext(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(360, sizeHint().height());
    m_text->setFocus();
}

// Returns a 1-based record number, or 0 when there is no match or nothing to search.
int SearchDialog::findNext(core::ClientDataSet& dataSet, int fieldIndex, const QString& text, int after)
{
    if (!dataSet.active() || fieldIndex < 0 || text.isEmpty())
        return 0;
    const int n = dataSet.recordCount();
    // The wanted text and each cell go through the same folding, so the comparison is made on like
    // forms.
    const QString wanted = foldText(text);
    for (int k = 1; k <= n; ++k) {
        // Counts on from the row after the given one and wraps: with 5 rows and after = 3 the
        // order is 4, 5, 1, 2, 3. The starting row comes last, so it is found again when it is the
        // only match. With no rows the loop does not run, and the division by n is never reached.
        const int recNo = (after + k - 1) % n + 1;
        if (foldText(cellText(dataSet.valueAt(recNo, fieldIndex))).contains(wanted))
            return recNo;
    }
    return 0;
}

bool SearchDialog::searchNext()
{
    const QString name = m_fields->currentData().toString();
    core::Field* field = m_dataSet.findField(name);
    // This also covers a combo box with no visible field to offer, where the name is empty.
    if (!field || m_text->text().isEmpty()) {
        m_status->setText(QStringLiteral("Informe o texto a procurar."));
        return false;
    }
    const int found = findNext(m_dataSet, field->index(), m_text->text(), m_dataSet.recNo());
    if (found == 0) {
        m_status->setText(QStringLiteral("Nenhum registro encontrado."));
        showMessage(MsgKind::Information,
                    QStringLiteral("Nenhum registro encontrado com \"%1\" em %2.")
                        .arg(m_text->text(), field->label()),
                    MsgButtons::Ok);
        return false;
    }
    m_dataSet.setRecNo(found);
    // Stays set when a later search fails, because foundAny() speaks for the whole time the window
    // was open.
    m_foundAny = true;
    m_status->setText(QStringLiteral("Registro %1 de %2.").arg(found).arg(m_dataSet.recordCount()));
    return true;
}

} // namespace qrv::fw
