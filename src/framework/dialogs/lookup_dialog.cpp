/*
 * Builds the lookup window and ties its search box, grid and marks together. A typed text goes
 * through searchChanged(), which either filters the model or moves the grid to a matching row,
 * while the event filter lets the keyboard drive the grid without leaving the search box. The
 * model translates between its rows, which a filter can change, and the data set's record numbers,
 * so choices and marks are passed in and out as record numbers. The dialog does not move the data
 * set itself: the caller reads currentRecNo() or marked() after it is accepted.
 */
#include "framework/dialogs/lookup_dialog.h"

#include "framework/widgets/data_set_model.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qrv::fw {

// The search box, model, grid and status label must exist before the signals are connected and
// before the first setCurrentRecNo() and updateStatus() at the end, which use them.
LookupDialog::LookupDialog(core::ClientDataSet* dataSet, bool multiple, const QString& title, QWidget* parent)
    : QDialog(parent), m_multiple(multiple)
{
    setObjectName(multiple ? QStringLiteral("frmPesquisaLista") : QStringLiteral("frmPesquisa"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("&Pesquisar:"), this);
    caption->setObjectName(QStringLiteral("lblPesquisa"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edtPesquisa"));
    m_search->setClearButtonEnabled(true);
    caption->setBuddy(m_search);
    layout->addWidget(caption);
    layout->addWidget(m_search);

    m_model = new DataSetModel(dataSet, multiple, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dbgPesquisa"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(true);
    m_grid->setTabKeyNavigation(false);
    m_grid->setWordWrap(false);
    // Fixed row heights and column widths: nothing measures all rows of a long list.
    QHeaderView* vh = m_grid->verticalHeader();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    vh->hide();
    QHeaderView* hh = m_grid->horizontalHeader();
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setStretchLastSection(true);
    hh->setSectionsClickable(true);
    hh->setHighlightSections(false);
    const int charWidth = QFontMetrics(font()).averageCharWidth();
    int total = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int fieldIndex = m_model->fieldIndexOfColumn(c);
        int width = 24;
        // A column with no field behind it keeps the 24 pixels, and dataSet is not dereferenced
        // for it.
        if (fieldIndex >= 0) {
            const core::Field& f = dataSet->field(fieldIndex);
            // The width in characters is the field's display width, else its size, else 10 for a
            // date and 12 for other types, and never less than the title. With 10 characters of 7
            // pixels the column gets 10 * 7 + 16 = 86 pixels, held between 40 and 320.
            int chars = f.displayWidth > 0 ? f.displayWidth : f.size();
            if (chars <= 0)
                chars = f.dataType() == core::FieldType::DateTime ? 10 : 12;
            chars = std::max<int>(chars, int(f.label().size()));
            width = std::clamp(chars * charWidth + 16, 40, 320);
        }
        m_grid->setColumnWidth(c, width);
        total += width;
    }
    connect(hh, &QHeaderView::sectionClicked, this, [this](int section) { setSearchColumn(section); });
    layout->addWidget(m_grid, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    layout->addWidget(m_status);

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("btbPesquisa"));
    QPushButton* ok =
        m_buttons->addButton(multiple ? QStringLiteral("&Confirmar") : QStringLiteral("&Selecionar"),
                             QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    QPushButton* cancel = m_buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    if (multiple) {
        QPushButton* all =
            m_buttons->addButton(QStringLiteral("&Marcar todos"), QDialogButtonBox::ActionRole);
        all->setObjectName(QStringLiteral("btnMarcarTodos"));
        // Without this the button would become the dialog's default while it has the focus, taking
        // that role from btnOk.
        all->setAutoDefault(false);
        connect(all, &QPushButton::clicked, this, [this] {
            m_model->setAllMarked(true);
            updateStatus();
        });
        QPushButton* none =
            m_buttons->addButton(QStringLiteral("&Desmarcar todos"), QDialogButtonBox::ActionRole);
        none->setObjectName(QStringLiteral("btnDesmarcarTodos"));
        none->setAutoDefault(false);
        connect(none, &QPushButton::clicked, this, [this] {
            m_model->setAllMarked(false);
            updateStatus();
        });
    }
    ok->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { tryAccept(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) { searchChanged(t); });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_multiple) {
            if (index.column() != 0) // the mark box toggles itself
                toggleCurrent();
        } else {
            tryAccept();
        }
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { updateStatus(); });
    // Both widgets are watched, so Enter, Space and typed text can be redirected before the widget
    // handles them itself.
    m_search->installEventFilter(this);
    m_grid->installEventFilter(this);

    // The window follows the sum of the column widths plus 40, within 420 and 900 pixels; the last
    // column stretches over what is left.
    resize(std::clamp(total + 40, 420, 900), 440);
    if (m_model->rowCount() > 0)
        setCurrentRecNo(1);
    updateStatus();
    m_search->setFocus();
}

LookupDialog::~LookupDialog() = default;

void LookupDialog::tryAccept()
{
    // Only the single choice needs a row. A multiple choice may be confirmed with nothing marked,
    // which is a valid empty answer.
    if (!m_multiple && currentRecNo() <= 0)
        return; // nothing to pick
    accept();
}

// The flag is read at the next change of the search text; setting it does not refilter a text
// already typed.
void LookupDialog::setFilterRows(bool on)
{
    m_filterRows = on;
}

void LookupDialog::setSearchColumn(int column)
{
    // Column 0 of the multiple list holds the mark boxes and has no text to search.
    if (m_multiple && column == 0)
        return;
    m_searchColumn = column;
    m_searchColumnChosen = true;
    // The arrow only shows which column is searched; sorting is not enabled on the grid, so the
    // rows keep their order.
    m_grid->horizontalHeader()->setSortIndicatorShown(true);
    m_grid->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
    // A text already in the box is searched again at once, now in the new column.
    if (!m_search->text().isEmpty())
        searchChanged(m_search->text());
    m_search->setFocus();
}

void LookupDialog::setCurrentRecNo(int recNo)
{
    // A record the model has no row for, such as one hidden by the filter, leaves the selection
    // where it is.
    const int row = m_model->rowOfRecNo(recNo);
    if (row < 0)
        return;
    // In the multiple list the current cell is put in column 1, beside the mark box rather than on
    // it.
    const QModelIndex index = m_model->index(row, m_multiple ? 1 : 0);
    m_grid->setCurrentIndex(index);
    m_grid->selectRow(row);
    m_grid->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

int LookupDialog::currentRecNo() const
{
    const QModelIndex index = m_grid->currentIndex();
    return index.isValid() ? m_model->recNoOfRow(index.row()) : 0;
}

// Marks are added to those already set; nothing is unmarked first.
void LookupDialog::setMarked(const std::vector<int>& recNos)
{
    for (int r : recNos)
        m_model->setMarked(r, true);
    updateStatus();
}

std::vector<int> LookupDialog::marked() const
{
    return m_model->markedRecNos();
}

void LookupDialog::toggleCurrent()
{
    if (!m_multiple)
        return;
    const int recNo = currentRecNo();
    if (recNo > 0)
        m_model->toggleMarked(recNo);
    updateStatus();
}

void LookupDialog::searchChanged(const QString& text)
{
    // m_searchColumn starts at 0, which is the mark box column in a multiple list, so the search
    // there falls back to column 1 until a title is clicked.
    int column = m_searchColumn;
    if (m_multiple && column == 0)
        column = 1;
    if (m_filterRows && !m_multiple) {
        // The record number is taken before the filter changes the rows, since a row number would
        // no longer mean the same record. With record 7 current and only 3 and 9 left, the grid
        // goes to 3; if 7 is still shown, it stays current.
        const int keep = currentRecNo();
        // Until the user picks a column by its title, a row matches by any of its columns.
        m_model->setFilter(m_searchColumnChosen ? column : -1, text);
        if (m_model->rowCount() > 0)
            setCurrentRecNo(m_model->rowOfRecNo(keep) >= 0 ? keep : m_model->recNoOfRow(0));
        updateStatus();
        return;
    }
    // When moving instead of filtering, clearing the box leaves the current row alone.
    if (text.isEmpty())
        return;
    // Each change searches from the top again rather than from the current row, so a longer text
    // can still land on an earlier match. No match leaves the grid where it was.
    const int row = m_model->findRow(column, text, 0);
    if (row >= 0)
        setCurrentRecNo(m_model->recNoOfRow(row));
}

void LookupDialog::updateStatus()
{
    // This is the model's row count, so under a filter it tells how many rows are shown, not how
    // many the data set has.
    const int rows = m_model->rowCount();
    QString text = rows == 1 ? QStringLiteral("1 registro") : QStringLiteral("%1 registros").arg(rows);
    if (m_multiple) {
        const size_t n = m_model->markedRecNos().size();
        text += n == 1 ? QStringLiteral(", 1 marcado") : QStringLiteral(", %1 marcados").arg(n);
    }
    m_status->setText(text);
}

// Returning true ends the key press here; whatever is passed to the base class goes on to the
// watched widget as usual.
bool LookupDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    const int key = ke->key();
    // Enter is taken in both the search box and the grid, so it confirms from either one.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        tryAccept();
        return true;
    }
    if (watched == m_search) {
        switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // The copy passes through this same filter with the grid as the watched object; an
            // arrow or page key has no branch there, so it reaches the grid and moves the row. The
            // focus stays in the search box.
            QKeyEvent copy(QEvent::KeyPress, key, ke->modifiers());
            QApplication::sendEvent(m_grid, &copy);
            return true;
        }
        case Qt::Key_Space:
            // Space marks only while the box is empty; once a text has begun it is an ordinary
            // character, so texts of several words can be typed.
            if (m_multiple && m_search->text().isEmpty()) {
                toggleCurrent();
                return true;
            }
            break;
        default:
            break;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (watched == m_grid) {
        if (key == Qt::Key_Space && m_multiple) {
            toggleCurrent();
            return true;
        }
        // Typing in the grid goes on in the search box.
        const QString text = ke->text();
        // Control characters and keys held with Ctrl or Alt stay with the grid, which keeps its
        // shortcuts and navigation.
        if (!text.isEmpty() && text.at(0).isPrint() &&
            !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_search->setFocus();
            m_search->insert(text);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qrv::fw
