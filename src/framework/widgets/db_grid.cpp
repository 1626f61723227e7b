/*
 * Keeps a grid's columns, current cell and open editor in step with a data source. Link forwards
 * the source's notifications to the methods of the same name, which refresh or close the editor,
 * fit the scroll bars, bring the current record into view and repaint only what they must. The
 * current row is the set's own record number, while the selected column is kept here in m_col, -1
 * when there is none. While m_committing is set, dataSetChanged(), recordChanged() and
 * stateChanged() neither close nor reload the editor.
 */
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_grid_p.h"
#include "framework/widgets/grid_text_cache.h"
#include "framework/widgets/row_scroll_bar.h"

#include "framework/services/guard.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLineEdit>

namespace qrv::fw {

using core::ClientDataSet;
using core::DataSetState;
using core::Field;

using namespace grid;

// Forwards the data source's notifications to the grid.
class DBGrid::Link : public core::DataLink {
public:
    explicit Link(DBGrid& g) : grid(g) {}
    void stateChanged() override { grid.stateChanged(); }
    void dataSetChanged() override { grid.dataSetChanged(); }
    void recordMoved() override { grid.recordMoved(); }
    void recordChanged(Field* f) override { grid.recordChanged(f); }
    void updateData() override { grid.updateData(); }
    DBGrid& grid;
};

namespace {

// A screen reader sees the grid as the table it is, not as a bare scroll area.
QAccessibleInterface* gridAccessible(const QString& className, QObject* object)
{
    // Qt asks with each class name up the object's inheritance, so classes derived from the grid
    // match as well.
    if (className == QLatin1String(DBGrid::staticMetaObject.className()) && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Table);
    // Null lets Qt go on to the other factories; this one is asked about objects of every class.
    return nullptr;
}

} // namespace

DBGrid::DBGrid(QWidget* parent, const QString& name)
    : QAbstractScrollArea(parent), m_link(std::make_unique<Link>(*this)),
      m_cellTexts(std::make_unique<GridTextCache>()), m_titleTexts(std::make_unique<GridTextCache>()),
      m_handlerTexts(std::make_unique<GridTextCache>()), m_options(defaultOptions())
{
    // The static makes the first grid install the factory, once for the whole process.
    static const bool accessible = (QAccessible::installFactory(gridAccessible), true);
    Q_UNUSED(accessible);
    if (!name.isEmpty())
        setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before a paint, so painting must cover every exposed pixel
    // or old content shows through.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBar(new RowScrollBar(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(qApp, &QApplication::focusChanged, this, &DBGrid::onFocusChanged);
}

DBGrid::~DBGrid()
{
    // The base destructors can still move the focus, and the signal would then reach a grid whose
    // members are already gone.
    disconnect(qApp, &QApplication::focusChanged, this, &DBGrid::onFocusChanged);
    // The source must drop its pointer to the link before m_link frees it.
    if (m_source)
        m_source->removeLink(m_link.get());
}

// ---------------------------------------------------------------- data

void DBGrid::setDataSource(core::DataSource* source)
{
    if (m_source == source)
        return;
    if (m_source)
        m_source->removeLink(m_link.get());
    m_source = source;
    if (m_source)
        m_source->addLink(m_link.get());
    // A new source is treated like a reload: generated columns are rebuilt, the editor closes and
    // the rows are repainted.
    dataSetChanged();
}

core::DataSource* DBGrid::dataSource() const
{
    return m_source;
}

ClientDataSet* DBGrid::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

// ---------------------------------------------------------------- columns

GridColumn& DBGrid::addColumn(const QString& fieldName, const QString& title, int width)
{
    // The first explicit column throws away the ones generated from the fields; later calls add to
    // the list.
    if (m_defaultColumns) {
        m_columns.clear();
        m_defaultColumns = false;
    }
    auto c = std::make_unique<GridColumn>(*this, fieldName);
    // Stays valid as more columns are added: the vector moves its unique_ptrs, not the columns
    // they own.
    GridColumn& ref = *c;
    m_columns.push_back(std::move(c));
    // Set directly: columnChanged() would repaint for every setting.
    ref.setTitle(title);
    ref.setWidth(width);
    if (m_col < 0)
        m_col = 0;
    updateScrollBars();
    updateAll();
    return ref;
}

int DBGrid::columnCount() const
{
    return int(m_columns.size());
}

GridColumn& DBGrid::column(int index) const
{
    if (index < 0 || index >= columnCount())
        throw core::Error(QStringLiteral("Coluna %1 inexistente na grade.").arg(index));
    return *m_columns[size_t(index)];
}

void DBGrid::clearColumns()
{
    // The editor belongs to a cell of the selected column, so it closes before the columns are
    // destroyed.
    hideEditor();
    m_columns.clear();
    m_defaultColumns = true;
    // The rebuild clamps -1 to 0, so the first generated column ends up selected, or none if there
    // are no visible fields.
    m_col = -1;
    rebuildDefaultColumns();
    updateScrollBars();
    updateAll();
}

int DBGrid::columnIndexOfField(const QString& fieldName) const
{
    for (int i = 0; i < columnCount(); ++i) {
        if (m_columns[size_t(i)]->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void DBGrid::rebuildDefaultColumns()
{
    if (!m_defaultColumns)
        return;
    m_columns.clear();
    ClientDataSet* ds = dataSet();
    if (ds) {
        const QFontMetrics fm(font());
        for (int i = 0; i < ds->fieldCount(); ++i) {
            Field& f = ds->field(i);
            if (!f.visible)
                continue;
            // The field's display width counts first, then its size, then 10 characters, kept
            // within 4 to 40: a field of size 200 without a display width gets 40.
            int chars = f.displayWidth > 0 ? f.displayWidth : (f.size() > 0 ? f.size() : 10);
            chars = qBound(4, chars, 40);
            auto c = std::make_unique<GridColumn>(*this, f.fieldName());
            // The label must fit too. With an average character of 7 pixels, 40 characters take
            // 280; a label of 60 is narrower, so the column gets 288.
            const int w = qMax(chars * fm.averageCharWidth(), fm.horizontalAdvance(f.label())) + 8;
            m_columns.push_back(std::move(c));
            m_columns.back()->setWidth(w);
        }
    }
    // Keeps the selection where it can: column 7 becomes 4 when only five columns remain.
    if (m_columns.empty())
        m_col = -1;
    else
        m_col = qBound(0, m_col, columnCount() - 1);
}

void DBGrid::columnChanged(GridColumn& column)
{
    // Making the selected column read-only while its editor is open closes the editor.
    if (m_editorOpen && column.index() == m_col && !canEditCell())
        hideEditor();
    placeEditor();
    updateScrollBars();
    // Screens set their columns on every state change, mostly as they already are.
    if (columnLooksChanged())
        updateAll();
}

// Compares the columns with the look recorded last and records the new one. A second call returns
// false until something changes again, so a caller that gets true must repaint.
bool DBGrid::columnLooksChanged()
{
    std::vector<ColumnLook> looks;
    looks.reserve(m_columns.size());
    for (const auto& c : m_columns)
        looks.push_back(
            {c->fieldName(), c->title(), c->width(), c->alignment(), c->readOnly(), c->buttonStyle()});
    if (looks == m_looks)
        return false;
    m_looks = std::move(looks);
    return true;
}

// ---------------------------------------------------------------- options and look

GridOptions DBGrid::defaultOptions()
{
    return GridOption::Titles | GridOption::Indicator | GridOption::ColumnResize | GridOption::ColLines |
           GridOption::RowLines | GridOption::Tabs | GridOption::ConfirmDelete | GridOption::CancelOnExit |
           GridOption::Editing;
}

void DBGrid::setOptions(GridOptions options)
{
    m_options = options;
    if (m_editorOpen && !canEditCell())
        hideEditor();
    updateScrollBars();
    // Options such as Titles shift the cells, so an open editor has to be placed again.
    placeEditor();
    updateAll();
}

void DBGrid::setOption(GridOption option, bool on)
{
    GridOptions o = m_options;
    o.setFlag(option, on);
    setOptions(o);
}

void DBGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (m_editorOpen && !canEditCell())
        hideEditor();
    updateAll();
}

QColor DBGrid::backgroundColor() const
{
    return m_background.isValid() ? m_background : palette().color(QPalette::Base);
}

void DBGrid::setBackgroundColor(const QColor& color)
{
    m_background = color;
    updateAll();
}

void DBGrid::drawCellText(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text)
{
    m_handlerTexts->draw(painter, rect, alignment, text);
}

void DBGrid::setDefaultDrawing(bool on)
{
    m_defaultDrawing = on;
    updateAll();
}

QFont DBGrid::titleFont() const
{
    // Until a title font is set, the titles follow the grid's own font.
    return m_titleFontSet ? m_titleFont : font();
}

void DBGrid::setTitleFont(const QFont& font)
{
    m_titleFont = font;
    m_titleFontSet = true;
    updateScrollBars();
    placeEditor();
    updateAll();
}

int DBGrid::rowHeight() const
{
    return QFontMetrics(font()).height() + 5;
}

int DBGrid::titleHeight() const
{
    // With a font height of 16 and 4 pixels of mark room this gives 26. Without titles it is 0 and
    // the mark room does not count.
    return testOption(GridOption::Titles) ? QFontMetrics(titleFont()).height() + 6 + m_titleMarkRoom : 0;
}

void DBGrid::setTitleMarkRoom(int pixels)
{
    if (pixels == m_titleMarkRoom)
        return;
    m_titleMarkRoom = pixels;
    updateScrollBars();
    placeEditor();
    updateAll();
}

// ---------------------------------------------------------------- cursor

void DBGrid::setSelectedIndex(int index)
{
    if (index < 0 || index >= columnCount() || index == m_col)
        return;
    moveColumn(index, false);
}

Field* DBGrid::selectedField() const
{
    GridColumn* c = selectedColumn();
    return c ? c->field() : nullptr;
}

void DBGrid::setSelectedField(const QString& fieldName)
{
    // An unknown name gives -1, which setSelectedIndex() ignores, so the selection stays where it
    // was.
    setSelectedIndex(columnIndexOfField(fieldName));
}

void DBGrid::focusField(const QString& fieldName)
{
    setSelectedField(fieldName);
    setFocus(Qt::OtherFocusReason);
}

GridColumn* DBGrid::selectedColumn() const
{
    if (m_col < 0 || m_col >= columnCount())
        return nullptr;
    return m_columns[size_t(m_col)].get();
}

bool DBGrid::editorMode() const
{
    return m_editorOpen;
}

void DBGrid::setEditorMode(bool on)
{
    if (on) {
        showEditor();
    } else {
        // The text is written before the editor closes; if the write throws, the editor stays open
        // with the text in it.
        commitEditor();
        hideEditor();
    }
}

int DBGrid::rowCount() const
{
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active())
        return 0;
    int n = ds->recordCount();
    // The record being inserted may not be in the count yet. With 5 records, inserting at record 6
    // gives 6 rows, and inserting at record 3 leaves 5.
    if (ds->state() == DataSetState::Insert)
        n = qMax(n, ds->recNo());
    return n;
}

int DBGrid::currentRecNo() const
{
    ClientDataSet* ds = dataSet();
    // Record numbers start at 1, so 0 means no current record.
    return ds && ds->active() ? ds->recNo() : 0;
}

bool DBGrid::canEdit() const
{
    ClientDataSet* ds = dataSet();
    // Selecting whole rows rules out editing, even with the Editing option on.
    return testOption(GridOption::Editing) && !testOption(GridOption::RowSelect) && !m_readOnly && ds &&
           ds->active();
}

bool DBGrid::canEditCell() const
{
    if (!canEdit())
        return false;
    GridColumn* c = selectedColumn();
    if (!c || c->readOnly())
        return false;
    Field* f = c->field();
    // Either side can forbid editing: the column, checked above, or the field. A column without a
    // field cannot be edited at all.
    return f && !f->readOnly;
}

// Applies the rules of canEditCell() to any column without moving the selection. The range is
// checked first because column() throws on a bad index.
bool DBGrid::columnEditable(int index) const
{
    if (!canEdit() || index < 0 || index >= columnCount())
        return false;
    const GridColumn& c = column(index);
    const Field* f = c.field();
    return !c.readOnly() && f && !f->readOnly;
}

bool DBGrid::ensureEditing()
{
    ClientDataSet* ds = dataSet();
    if (!ds || !canEditCell())
        return false;
    // Covers a record being inserted as well as one being edited, so further typing does not start
    // a second edit.
    if (ds->isEditing())
        return true;
    // An empty set has no record to change: typing in it begins a new one.
    if (ds->isEmpty())
        ds->append();
    else
        ds->edit();
    // Asks the set again instead of assuming that append() or edit() took effect.
    return ds->isEditing();
}

bool DBGrid::isUntouchedRow() const
{
    ClientDataSet* ds = dataSet();
    // A new record counts as untouched only while neither the set nor the text in the open editor
    // has been changed.
    return ds && ds->state() == DataSetState::Insert && !ds->modified() && !m_editorModified;
}

// ---------------------------------------------------------------- data notifications

void DBGrid::dataSetChanged()
{
    // The fields may be different after a reload, so generated columns are made again; explicit
    // ones stay, and the first is selected if none was.
    if (m_defaultColumns)
        rebuildDefaultColumns();
    else if (m_col < 0 && columnCount() > 0)
        m_col = 0;
    if (!m_committing) {
        hideEditor();
    }
    m_drawError.clear();
    updateScrollBars();
    ensureCurrentVisible();
    // Titles can follow the fields' labels; otherwise a reload leaves them as they are drawn.
    if (columnLooksChanged())
        updateAll();
    else
        updateRows();
}

void DBGrid::recordMoved()
{
    // An editor that always shows stays open and takes the text of the record moved to; otherwise
    // a move closes it.
    if (m_editorOpen && !testOption(GridOption::AlwaysShowEditor))
        hideEditor();
    else if (m_editorOpen)
        loadEditorText();
    updateScrollBars();
    ensureCurrentVisible();
    // A move changes only what marks the current row, before and after it; a scroll has already
    // moved the rest (scrollContentsBy).
    updateCurrentMarks(m_shownCurrent);
    // Moving from record 3 to 4 repaints the marks of both: 3 from m_shownCurrent above, 4 here.
    // The new number is then kept for the next move.
    updateCurrentMarks(currentRecNo());
    m_shownCurrent = currentRecNo();
}

void DBGrid::recordChanged(Field* field)
{
    // A null field stands for the whole record. A change to a field of another column leaves the
    // text in the editor as it is.
    if (m_editorOpen && !m_committing && (!field || field == selectedField()))
        loadEditorText();
    updateRows();
}

void DBGrid::stateChanged()
{
    ClientDataSet* ds = dataSet();
    // Runs only when the set is no longer editing; entering edit must not reload the editor over
    // what is being typed.
    if (!m_committing && m_editorOpen && !(ds && ds->isEditing())) {
        // Posted or cancelled from elsewhere: the editor shows the stored text again.
        if (testOption(GridOption::AlwaysShowEditor))
            loadEditorText();
        else
            hideEditor();
    }
    updateScrollBars();
    ensureCurrentVisible();
    placeEditor();
    updateRows();
}

void DBGrid::updateData()
{
    // The source is asking for pending input, so the open editor's text is written to the field
    // now.
    commitEditor();
}

} // namespace qrv::fw
