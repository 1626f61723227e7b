#include "framework/widgets/db_grid.h"

#include "framework/services/guard.h"
#include "framework/widgets/masked_text.h"
#include "framework/services/message_hook.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QMenuBar>
#include <QTimer>

#include <QHash>

namespace qrv::fw {

using core::ClientDataSet;
using core::DataSetState;
using core::Field;

namespace {
constexpr int kIndicatorWidth = 12;
constexpr int kEditButtonWidth = 16;
constexpr int kResizeMargin = 3;
constexpr int kMinColumnWidth = 8;

// The row scroll bar. A move changes its value by one row, which in a list of thousands of rows
// moves the slider by no pixel: such a change repaints nothing.
class RowScrollBar : public QScrollBar {
public:
    explicit RowScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange && !isSliderDown() && look() == m_drawn)
            return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* e) override
    {
        QScrollBar::paintEvent(e);
        m_drawn = look();
    }

private:
    // What a value change can alter in the picture: the slider and the arrows at either end.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }

    Look m_drawn;
};
} // namespace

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

// Texts drawn in one line, as QPainter::drawText(rect, alignment | TextSingleLine) draws them, from
// a layout made once per text: shaping a text costs more than drawing it, and a grid draws the same
// texts over and over (the rows of a move, a reloaded detail list).
class DBGrid::TextCache {
public:
    void draw(QPainter& p, const QRect& r, Qt::Alignment alignment, const QString& text)
    {
        if (text.isEmpty())
            return;
        const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
        const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
        const bool oneVertical = !vertical || vertical == Qt::AlignTop || vertical == Qt::AlignVCenter ||
                                 vertical == Qt::AlignBottom;
        if (!oneVertical || p.layoutDirection() != Qt::LeftToRight ||
            (horizontal & ~(Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter))) {
            p.drawText(r, int(alignment) | Qt::TextSingleLine, text);
            return;
        }
        if (m_lineHeight < 0 || p.font() != m_font) {
            m_entries.clear();
            m_font = p.font();
            m_lineHeight = QFontMetricsF(m_font).height();
        }
        auto it = m_entries.find(text);
        if (it == m_entries.end()) {
            if (m_entries.size() >= kMaxEntries)
                m_entries.clear();
            it = m_entries.insert(text, Entry(singleLine(text), m_font));
        }
        qreal x = r.x();
        if (horizontal & (Qt::AlignRight | Qt::AlignHCenter)) {
            const qreal advance = it->advance(m_font);
            x = horizontal & Qt::AlignRight ? r.x() + r.width() - advance : r.x() + (r.width() - advance) / 2;
        }
        qreal y = r.y(); // top
        if (vertical == Qt::AlignVCenter)
            y += (r.height() - m_lineHeight) / 2;
        else if (vertical == Qt::AlignBottom)
            y += r.height() - m_lineHeight;
        const QPointF at(x, y);
        // drawText clips to its rectangle; a text well inside it needs no clip (the layout's size
        // is known once it has been drawn).
        if (it->drawn && y >= r.y() + 1 && y + m_lineHeight + 1 <= r.y() + r.height() &&
            x + it->inkLeft >= r.x() && x + it->layout.size().width() <= r.x() + r.width()) {
            p.drawStaticText(at, it->layout);
            return;
        }
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        p.drawStaticText(at, it->layout);
        p.restore();
        it->drawn = true;
    }

private:
    static constexpr qsizetype kMaxEntries = 4096;

    struct Entry {
        Entry(const QString& line, const QFont& font)
            : layout(line), inkLeft(qMin(0.0, QFontMetricsF(font).leftBearing(line.at(0))))
        {
            layout.setTextFormat(Qt::PlainText);
        }
        // The advance the alignment is measured with: that of the laid-out line, trailing spaces
        // left out (the layout's size would count the last glyph's overhang).
        qreal advance(const QFont& font)
        {
            if (m_advance < 0) {
                QTextLayout l(layout.text(), font);
                QTextOption o;
                o.setWrapMode(QTextOption::NoWrap);
                l.setTextOption(o);
                l.beginLayout();
                QTextLine line = l.createLine();
                line.setLineWidth(1e6);
                l.endLayout();
                m_advance = line.horizontalAdvance();
            }
            return m_advance;
        }
        QStaticText layout;
        qreal inkLeft;      // how far the first glyph reaches left of the origin (<= 0)
        bool drawn = false; // layout.size() is the drawn one
        qreal m_advance = -1;
    };

    // One line, as TextSingleLine draws it: line breaks, returns and tabs become spaces.
    static QString singleLine(QString text)
    {
        for (QChar& c : text)
            if (c == u'\n' || c == u'\r' || c == u'\t')
                c = u' ';
        return text;
    }

    QHash<QString, Entry> m_entries;
    QFont m_font;
    qreal m_lineHeight = -1; // none yet
};

DBGrid::DBGrid(QWidget* parent, const QString& name)
    : QAbstractScrollArea(parent), m_link(std::make_unique<Link>(*this)),
      m_cellTexts(std::make_unique<TextCache>()), m_titleTexts(std::make_unique<TextCache>()),
      m_handlerTexts(std::make_unique<TextCache>()), m_options(defaultOptions())
{
    if (!name.isEmpty())
        setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBar(new RowScrollBar(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(qApp, &QApplication::focusChanged, this, &DBGrid::onFocusChanged);
}

DBGrid::~DBGrid()
{
    disconnect(qApp, &QApplication::focusChanged, this, &DBGrid::onFocusChanged);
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
    if (m_defaultColumns) {
        m_columns.clear();
        m_defaultColumns = false;
    }
    auto c = std::make_unique<GridColumn>(*this, fieldName);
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
    hideEditor();
    m_columns.clear();
    m_defaultColumns = true;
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
            int chars = f.displayWidth > 0 ? f.displayWidth : (f.size() > 0 ? f.size() : 10);
            chars = qBound(4, chars, 40);
            auto c = std::make_unique<GridColumn>(*this, f.fieldName());
            const int w = qMax(chars * fm.averageCharWidth(), fm.horizontalAdvance(f.label())) + 8;
            m_columns.push_back(std::move(c));
            m_columns.back()->setWidth(w);
        }
    }
    if (m_columns.empty())
        m_col = -1;
    else
        m_col = qBound(0, m_col, columnCount() - 1);
}

void DBGrid::columnChanged(GridColumn& column)
{
    if (m_editorOpen && column.index() == m_col && !canEditCell())
        hideEditor();
    placeEditor();
    updateScrollBars();
    // Screens set their columns on every state change, mostly as they already are.
    if (columnLooksChanged())
        updateAll();
}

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
    return testOption(GridOption::Titles) ? QFontMetrics(titleFont()).height() + 6 : 0;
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
    if (ds->state() == DataSetState::Insert)
        n = qMax(n, ds->recNo());
    return n;
}

int DBGrid::currentRecNo() const
{
    ClientDataSet* ds = dataSet();
    return ds && ds->active() ? ds->recNo() : 0;
}

bool DBGrid::canEdit() const
{
    ClientDataSet* ds = dataSet();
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
    return f && !f->readOnly;
}

bool DBGrid::ensureEditing()
{
    ClientDataSet* ds = dataSet();
    if (!ds || !canEditCell())
        return false;
    if (ds->isEditing())
        return true;
    // An empty set has no record to change: typing in it begins a new one.
    if (ds->isEmpty())
        ds->append();
    else
        ds->edit();
    return ds->isEditing();
}

bool DBGrid::isUntouchedRow() const
{
    ClientDataSet* ds = dataSet();
    return ds && ds->state() == DataSetState::Insert && !ds->modified() && !m_editorModified;
}

// ---------------------------------------------------------------- cell editor

void DBGrid::showEditor()
{
    if (!canEditCell() || currentRecNo() < 1)
        return;
    if (!m_editor) {
        m_editor = new QLineEdit(viewport());
        m_editor->setObjectName(QStringLiteral("gridEditor"));
        m_editor->setFrame(false);
        m_editor->hide();
        m_editor->installEventFilter(this);
        connect(m_editor, &QLineEdit::textEdited, this, [this] { m_editorModified = true; });
    }
    const bool focusHere = hasFocusInside();
    const MaskedText mask(selectedColumn()->editMask());
    m_editor->setInputMask(mask.inputMask());
    Field* f = selectedField();
    m_editor->setMaxLength(
        mask.isNull() && f && f->dataType() == core::FieldType::String && f->size() > 0 ? f->size() : 32767);
    m_editor->setFont(font());
    m_editor->setAlignment(selectedColumn()->alignment() | Qt::AlignVCenter);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Base, backgroundColor());
    m_editor->setPalette(pal);
    m_editorOpen = true;
    m_editor->clear();
    loadEditorText();
    m_editor->selectAll();
    placeEditor();
    m_editor->show();
    if (focusHere)
        m_editor->setFocus(Qt::OtherFocusReason);
    updateAll();
}

void DBGrid::hideEditor()
{
    if (!m_editorOpen)
        return;
    m_editorOpen = false;
    m_editorModified = false;
    if (m_editor) {
        if (m_editor->hasFocus())
            setFocus(Qt::OtherFocusReason);
        m_editor->hide();
    }
    updateAll();
}

void DBGrid::loadEditorText()
{
    if (!m_editor || !m_editorOpen)
        return;
    Field* f = selectedField();
    QString t;
    try {
        if (f)
            t = f->text();
    } catch (...) {
        t.clear(); // a failing OnGetText leaves the cell empty rather than escaping a notification
    }
    const MaskedText mask(selectedColumn() ? selectedColumn()->editMask() : QString());
    if (!mask.isNull())
        t = mask.isBlank(t) ? QString() : mask.editorText(t);
    m_editorModified = false;
    // An unchanged text keeps the caret where the user put it.
    if (mask.isNull() ? m_editor->text() == t : mask.fieldText(m_editor->displayText()) == mask.fieldText(t))
        return;
    m_editor->setText(t);
    m_editor->selectAll();
}

void DBGrid::placeEditor()
{
    if (!m_editor || !m_editorOpen)
        return;
    QRect r = cellRect(currentRecNo(), m_col);
    if (r.isEmpty()) {
        // Out of view: parked outside the viewport, so it keeps the focus and its text.
        m_editor->setGeometry(-1000, -1000, 10, 10);
        return;
    }
    if (showsEditButton())
        r.setRight(r.right() - qMin(kEditButtonWidth, r.width() / 2));
    m_editor->setGeometry(r);
}

void DBGrid::commitEditor()
{
    if (!m_editor || !m_editorOpen || !m_editorModified)
        return;
    Field* f = selectedField();
    ClientDataSet* ds = dataSet();
    if (!f || !ds)
        return;
    const MaskedText mask(selectedColumn()->editMask());
    const QString text = mask.isNull() ? m_editor->text() : mask.fieldText(m_editor->displayText());
    const QString typed = m_editor->text();
    const int cursor = m_editor->cursorPosition();
    if (!ds->isEditing() && !ensureEditing())
        return;
    m_committing = true;
    try {
        f->setText(text);
    } catch (...) {
        m_committing = false;
        // The refused entry stays in the editor, in its cell, for the user to correct.
        if (m_editor->text() != typed)
            m_editor->setText(typed);
        m_editor->setCursorPosition(cursor);
        m_editorModified = true;
        throw;
    }
    m_committing = false;
    loadEditorText();
}

// ---------------------------------------------------------------- moving

bool DBGrid::moveColumn(int index, bool raiseEvents)
{
    if (index < 0 || index >= columnCount() || index == m_col)
        return false;
    const int old = m_col;
    commitEditor();
    if (raiseEvents && OnColExit && !m_inColExit) {
        m_inColExit = true;
        try {
            OnColExit(*this);
        } catch (...) {
            m_inColExit = false;
            throw;
        }
        m_inColExit = false;
        if (m_col != old)
            return false; // the handler moved the cursor itself
    }
    const bool keepEditor = m_editorOpen && testOption(GridOption::AlwaysShowEditor);
    hideEditor();
    m_col = index;
    ensureCurrentVisible();
    if (keepEditor)
        showEditor();
    updateAll();
    if (raiseEvents && OnColEnter)
        OnColEnter(*this);
    return true;
}

bool DBGrid::leaveRow()
{
    ClientDataSet* ds = dataSet();
    commitEditor();
    if (ds && ds->isEditing()) {
        if (ds->modified())
            ds->post();
        else
            ds->cancel();
    }
    return !(ds && ds->isEditing());
}

bool DBGrid::moveToRecord(int recNo)
{
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active())
        return false;
    const int cur = ds->recNo();
    if (recNo == cur)
        return true;
    const int insertedAt = ds->state() == DataSetState::Insert ? cur : 0;
    const bool untouched = isUntouchedRow();
    if (!leaveRow())
        return false;
    // A cancelled new row no longer takes up its place.
    if (untouched && insertedAt > 0 && recNo > insertedAt)
        --recNo;
    const bool keepEditor = m_editorOpen && testOption(GridOption::AlwaysShowEditor);
    hideEditor();
    if (ds->recNo() != recNo)
        ds->setRecNo(recNo);
    if (keepEditor)
        showEditor();
    return ds->recNo() == recNo;
}

void DBGrid::moveRows(int delta)
{
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || delta == 0)
        return;
    const int cur = ds->recNo();
    const bool untouched = isUntouchedRow();
    if (delta > 0 && (ds->isEmpty() || cur >= rowCount())) {
        // Past the last row: a new row, unless this one is still an untouched new row.
        if (untouched || !canEdit())
            return;
        if (!leaveRow())
            return;
        hideEditor();
        ds->append();
        ensureCurrentVisible();
        return;
    }
    if (untouched) {
        // Leaving an untouched new row just drops it; the cursor goes back where it was.
        hideEditor();
        ds->cancel();
        return;
    }
    moveToRecord(qBound(1, cur + delta, rowCount()));
}

bool DBGrid::tabMove(bool forward)
{
    const int last = columnCount() - 1;
    if (last < 0)
        return false;
    if (forward) {
        if (m_col < last) {
            moveColumn(m_col + 1, true);
            return true;
        }
        const bool atEnd = currentRecNo() >= rowCount();
        if (atEnd && (!canEdit() || isUntouchedRow()))
            return false;
        if (moveColumn(0, true) || m_col == 0)
            moveRows(1);
    } else {
        if (m_col > 0) {
            moveColumn(m_col - 1, true);
            return true;
        }
        if (currentRecNo() <= 1)
            return false;
        if (moveColumn(last, true) || m_col == last)
            moveRows(-1);
    }
    return true;
}

void DBGrid::escape()
{
    ClientDataSet* ds = dataSet();
    if (m_editorOpen && m_editorModified) {
        loadEditorText();
        return;
    }
    hideEditor();
    if (ds && ds->isEditing())
        ds->cancel();
}

void DBGrid::enter()
{
    if (m_editorOpen) {
        commitEditor();
        hideEditor();
    } else {
        showEditor();
    }
}

void DBGrid::deleteRecord()
{
    ClientDataSet* ds = dataSet();
    if (!canEdit() || !ds || (ds->isEmpty() && ds->state() != DataSetState::Insert))
        return;
    if (testOption(GridOption::ConfirmDelete) && !confirmDelete())
        return;
    hideEditor();
    ds->deleteRecord();
}

bool DBGrid::confirmDelete()
{
    return showMessage(MsgKind::Confirmation, QStringLiteral("Excluir o registro?"), MsgButtons::YesNo,
                       QStringLiteral("Confirmação")) == ModalResult::Yes;
}

void DBGrid::editButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick(*this);
}

// ---------------------------------------------------------------- keys

bool DBGrid::deliverChar(QChar& c)
{
    if (OnKeyPress)
        OnKeyPress(*this, c);
    return !c.isNull();
}

void DBGrid::typeChar(QChar c)
{
    if (!canEditCell() || !ensureEditing())
        return;
    if (!m_editorOpen)
        showEditor();
    if (!m_editorOpen)
        return;
    m_editor->selectAll();
    m_editor->insert(QString(c));
    m_editorModified = true;
}

bool DBGrid::editorAtSide(bool right) const
{
    // As the platform's cell editor: the arrow leaves the cell when the caret is at that end, or
    // when the whole text is selected.
    const int len = m_editor->displayText().size();
    const int start = m_editor->hasSelectedText() ? m_editor->selectionStart() : m_editor->cursorPosition();
    const int end = m_editor->hasSelectedText() ? m_editor->selectionEnd() : start;
    if (right)
        return (start == 0 || end == start) && end == len;
    return start == 0 && (end == 0 || end == len);
}

bool DBGrid::handleKey(QKeyEvent* e, bool fromEditor)
{
    int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (OnKeyDown) {
        OnKeyDown(*this, key, mods);
        if (key == 0)
            return true;
    }
    const bool ctrl = mods & Qt::ControlModifier;
    const bool editing = testOption(GridOption::Editing);
    switch (key) {
    case Qt::Key_Up:
        moveRows(-1);
        return true;
    case Qt::Key_Down:
        moveRows(1);
        return true;
    case Qt::Key_PageUp:
        moveRows(-qMax(1, fullyVisibleRows() - 1));
        return true;
    case Qt::Key_PageDown:
        if (currentRecNo() < rowCount())
            moveRows(qMin(qMax(1, fullyVisibleRows() - 1), rowCount() - currentRecNo()));
        return true;
    case Qt::Key_Left:
        if (fromEditor && !ctrl && !editorAtSide(false))
            return false;
        moveColumn(m_col - 1, true);
        return true;
    case Qt::Key_Right:
        if (fromEditor && !ctrl && !editorAtSide(true))
            return false;
        moveColumn(m_col + 1, true);
        return true;
    case Qt::Key_Home:
        if (ctrl) {
            moveToRecord(1);
            return true;
        }
        if (fromEditor)
            return false;
        moveColumn(0, true);
        return true;
    case Qt::Key_End:
        if (ctrl) {
            if (rowCount() > 0)
                moveToRecord(rowCount());
            return true;
        }
        if (fromEditor)
            return false;
        moveColumn(columnCount() - 1, true);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!testOption(GridOption::Tabs) || ctrl)
            return false;
        if (const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier); !tabMove(forward)) {
            // Past the last cell (or before the first): on to the next control, from the grid itself
            // rather than from its editor.
            setFocus(Qt::TabFocusReason);
            QAbstractScrollArea::focusNextPrevChild(forward);
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (ctrl) {
            GridColumn* c = selectedColumn();
            if (c && c->buttonStyle() == GridColumn::ButtonStyle::Ellipsis && editing)
                editButtonClick();
            return true;
        }
        QChar c(13);
        if (!deliverChar(c))
            return true;
        if (!editing)
            return false; // lets a dialog's default button have it
        enter();
        return true;
    }
    case Qt::Key_Escape:
        if (!editing || (!m_editorOpen && !(dataSet() && dataSet()->isEditing())))
            return false;
        escape();
        return true;
    case Qt::Key_Delete:
        if (ctrl) {
            deleteRecord();
            return true;
        }
        if (fromEditor)
            return !ensureEditing();
        return false;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier && canEdit() && !isUntouchedRow()) {
            if (!leaveRow())
                return true;
            hideEditor();
            dataSet()->insert();
            return true;
        }
        return false;
    case Qt::Key_F2:
        if (m_editorOpen)
            setEditorMode(false);
        else
            showEditor();
        return true;
    case Qt::Key_Backspace: {
        QChar c(8);
        if (!deliverChar(c))
            return true;
        if (fromEditor)
            return !ensureEditing();
        if (!canEditCell() || !ensureEditing())
            return true;
        showEditor();
        if (m_editorOpen) {
            m_editor->selectAll();
            m_editor->del();
            m_editorModified = true;
        }
        return true;
    }
    default:
        break;
    }

    if (fromEditor && (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                       e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)))
        return !ensureEditing();

    const QString text = e->text();
    if (text.isEmpty() || !text.at(0).isPrint() || ctrl)
        return false;
    for (QChar original : text) {
        QChar c = original;
        if (!deliverChar(c))
            continue;
        if (fromEditor) {
            if (!ensureEditing())
                continue;
            m_editor->insert(QString(c));
            m_editorModified = true;
        } else if (m_editorOpen) {
            if (ensureEditing()) {
                m_editor->insert(QString(c));
                m_editorModified = true;
            }
        } else {
            typeChar(c);
        }
    }
    return true;
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    bool consumed = true; // a key whose handling failed is not passed on
    guard([&] { consumed = handleKey(e, false); });
    if (consumed)
        e->accept();
    else
        e->ignore();
}

bool DBGrid::focusNextPrevChild(bool next)
{
    // With Tabs the grid keeps Tab for moving between cells (keyPressEvent).
    if (testOption(GridOption::Tabs) && (hasFocusInside()))
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool DBGrid::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride && testOption(GridOption::Editing)) {
        // Keys the grid acts on while editing win over window shortcuts.
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Insert:
            e->accept();
            return true;
        default:
            break;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool DBGrid::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_editor) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            bool consumed = true;
            guard([&] { consumed = handleKey(k, true); });
            return consumed;
        }
        if (e->type() == QEvent::ShortcutOverride) {
            auto* k = static_cast<QKeyEvent*>(e);
            switch (k->key()) {
            case Qt::Key_Escape:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Delete:
            case Qt::Key_Insert:
            case Qt::Key_Up:
            case Qt::Key_Down:
                e->accept();
                return true;
            default:
                break;
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

// ---------------------------------------------------------------- focus

bool DBGrid::ownsWidget(QWidget* w) const
{
    return w && (w == this || w == viewport() || (m_editor && w == m_editor));
}

bool DBGrid::hasFocusInside() const
{
    return hasFocus() || (m_editor && m_editor->hasFocus());
}

void DBGrid::onFocusChanged(QWidget* /*old*/, QWidget* now)
{
    if (ownsWidget(now)) {
        updateAll();
        if (!m_hadFocus) {
            m_hadFocus = true;
            guard([&] {
                if (OnEnter)
                    OnEnter(*this);
            });
        }
        return;
    }
    // Focus going to another window (a dialog opened from a handler) does not leave the grid, nor
    // does focus passing through a menu bar or a frame around the grid (an MDI sub-window takes it
    // for a moment when a toolbar button that never takes focus is clicked).
    if (!m_hadFocus || !now || now->window() != window() || qobject_cast<QMenuBar*>(now) ||
        now->isAncestorOf(this))
        return;
    m_hadFocus = false;
    updateAll();
    guard([&] {
        try {
            ClientDataSet* ds = dataSet();
            if (testOption(GridOption::CancelOnExit) && isUntouchedRow()) {
                hideEditor();
                ds->cancel();
            } else {
                commitEditor();
            }
        } catch (...) {
            grabFocusBack();
            throw;
        }
        if (!testOption(GridOption::AlwaysShowEditor))
            hideEditor();
        if (OnExit)
            OnExit(*this);
    });
}

void DBGrid::grabFocusBack()
{
    QTimer::singleShot(0, this, [this] {
        if (m_editorOpen && m_editor)
            m_editor->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    });
}

void DBGrid::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    if (m_editorOpen && m_editor && m_editor->isVisible())
        m_editor->setFocus(Qt::OtherFocusReason);
    else if (testOption(GridOption::AlwaysShowEditor))
        guard([&] { showEditor(); });
    updateAll();
}

void DBGrid::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    updateAll();
}

// ---------------------------------------------------------------- mouse

void DBGrid::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    guard([&] {
        if (!hasFocusInside())
            setFocus(Qt::MouseFocusReason);
        const int handle = resizeHandleAt(pos);
        if (handle >= 0) {
            m_resizing = handle;
            m_resizeStart = pos.x();
            m_resizeWidth = column(handle).width();
            return;
        }
        const int col = columnAt(pos.x());
        if (pos.y() < titleHeight()) {
            if (col >= 0 && OnTitleClick)
                OnTitleClick(*this, column(col));
            return;
        }
        const int rec = rowAt(pos.y());
        if (rec < 1)
            return;
        const bool currentCell = rec == currentRecNo() && col == m_col;
        if (currentCell && editButtonRect().contains(pos)) {
            editButtonClick();
            return;
        }
        if (rec != currentRecNo() && !moveToRecord(rec))
            return;
        if (col >= 0 && col != m_col)
            moveColumn(col, true);
        else if (currentCell && canEditCell() && !m_editorOpen)
            showEditor();
    });
}

void DBGrid::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (m_resizing >= 0) {
        GridColumn& c = column(m_resizing);
        c.setWidth(qMax(kMinColumnWidth, m_resizeWidth + pos.x() - m_resizeStart));
        return;
    }
    viewport()->setCursor(resizeHandleAt(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e)
{
    m_resizing = -1;
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::LeftButton || pos.y() < titleHeight() || rowAt(pos.y()) < 1)
        return;
    guard([&] {
        if (OnDblClick)
            OnDblClick(*this);
    });
}

void DBGrid::wheelEvent(QWheelEvent* e)
{
    QAbstractScrollArea::wheelEvent(e);
}

// ---------------------------------------------------------------- data notifications

void DBGrid::dataSetChanged()
{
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
    if (m_editorOpen && !testOption(GridOption::AlwaysShowEditor))
        hideEditor();
    else if (m_editorOpen)
        loadEditorText();
    updateScrollBars();
    ensureCurrentVisible();
    // A move changes only what marks the current row, before and after it; a scroll has already
    // moved the rest (scrollContentsBy).
    updateCurrentMarks(m_shownCurrent);
    updateCurrentMarks(currentRecNo());
    m_shownCurrent = currentRecNo();
}

void DBGrid::recordChanged(Field* field)
{
    if (m_editorOpen && !m_committing && (!field || field == selectedField()))
        loadEditorText();
    updateRows();
}

void DBGrid::stateChanged()
{
    ClientDataSet* ds = dataSet();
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
    commitEditor();
}

// ---------------------------------------------------------------- geometry

int DBGrid::indicatorWidth() const
{
    return testOption(GridOption::Indicator) ? kIndicatorWidth : 0;
}

int DBGrid::columnLeft(int column) const
{
    int x = indicatorWidth();
    for (int i = 0; i < column && i < columnCount(); ++i)
        x += m_columns[size_t(i)]->width();
    return x;
}

int DBGrid::totalWidth() const
{
    return columnLeft(columnCount());
}

int DBGrid::fullyVisibleRows() const
{
    return qMax(1, (viewport()->height() - titleHeight()) / rowHeight());
}

int DBGrid::visibleRowCount() const
{
    const int h = viewport()->height() - titleHeight();
    return h <= 0 ? 0 : (h + rowHeight() - 1) / rowHeight();
}

QRect DBGrid::cellRect(int recNo, int col) const
{
    if (col < 0 || col >= columnCount() || recNo < m_topRow || recNo > rowCount())
        return {};
    const int y = titleHeight() + (recNo - m_topRow) * rowHeight();
    if (y >= viewport()->height())
        return {};
    const int x = columnLeft(col) - m_hOffset;
    int w = column(col).width();
    int h = rowHeight();
    if (testOption(GridOption::ColLines))
        --w;
    if (testOption(GridOption::RowLines))
        --h;
    if (w <= 0 || x + w <= indicatorWidth() || x >= viewport()->width())
        return {};
    return QRect(x, y, w, h);
}

QRect DBGrid::titleRect(int col) const
{
    if (col < 0 || col >= columnCount() || !testOption(GridOption::Titles))
        return {};
    return QRect(columnLeft(col) - m_hOffset, 0, column(col).width(), titleHeight());
}

bool DBGrid::showsEditButton() const
{
    GridColumn* c = selectedColumn();
    return c && c->buttonStyle() == GridColumn::ButtonStyle::Ellipsis && testOption(GridOption::Editing) &&
           !testOption(GridOption::RowSelect) && !m_readOnly && currentRecNo() > 0 &&
           (hasFocusInside() || testOption(GridOption::AlwaysShowSelection));
}

QRect DBGrid::editButtonRect() const
{
    if (!showsEditButton())
        return {};
    const QRect cell = cellRect(currentRecNo(), m_col);
    if (cell.isEmpty())
        return {};
    const int w = qMin(kEditButtonWidth, cell.width() / 2);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

int DBGrid::rowAt(int y) const
{
    if (y < titleHeight())
        return 0;
    const int rec = m_topRow + (y - titleHeight()) / rowHeight();
    return rec <= rowCount() ? rec : 0;
}

int DBGrid::columnAt(int x) const
{
    if (x < indicatorWidth())
        return -1;
    int left = indicatorWidth() - m_hOffset;
    for (int i = 0; i < columnCount(); ++i) {
        const int w = m_columns[size_t(i)]->width();
        if (x >= left && x < left + w)
            return i;
        left += w;
    }
    return -1;
}

int DBGrid::resizeHandleAt(const QPoint& p) const
{
    if (!testOption(GridOption::ColumnResize) || !testOption(GridOption::Titles) || p.y() >= titleHeight())
        return -1;
    int right = indicatorWidth() - m_hOffset;
    for (int i = 0; i < columnCount(); ++i) {
        right += m_columns[size_t(i)]->width();
        if (qAbs(p.x() - right) <= kResizeMargin)
            return i;
    }
    return -1;
}

void DBGrid::updateScrollBars()
{
    const int rows = rowCount();
    const int fully = fullyVisibleRows();
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, qMax(0, rows - fully));
    v->setPageStep(fully);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, qMax(0, totalWidth() - viewport()->width()));
    h->setPageStep(qMax(1, viewport()->width()));
    h->setSingleStep(20);
    m_topRow = v->value() + 1;
    m_hOffset = h->value();
}

void DBGrid::scrollToRecord(int recNo)
{
    const int fully = fullyVisibleRows();
    int top = m_topRow;
    if (recNo < top)
        top = recNo;
    else if (recNo > top + fully - 1)
        top = recNo - fully + 1;
    verticalScrollBar()->setValue(qMax(0, top - 1));
    m_topRow = verticalScrollBar()->value() + 1;
}

void DBGrid::ensureCurrentVisible()
{
    const int cur = currentRecNo();
    if (cur > 0)
        scrollToRecord(cur);
    if (m_col >= 0 && m_col < columnCount()) {
        const int left = columnLeft(m_col) - indicatorWidth();
        const int right = columnLeft(m_col + 1);
        QScrollBar* h = horizontalScrollBar();
        if (left < h->value())
            h->setValue(left);
        else if (right > h->value() + viewport()->width())
            h->setValue(qMin(left, right - viewport()->width()));
        m_hOffset = h->value();
    }
    placeEditor();
}

void DBGrid::scrollContentsBy(int dx, int dy)
{
    m_topRow = verticalScrollBar()->value() + 1;
    m_hOffset = horizontalScrollBar()->value();
    placeEditor();
    // A vertical scroll of a few rows moves the rows already drawn (a copy within the backing
    // store) and paints only the rows it uncovers. An open editor lies over the rows: then, and
    // for anything else, everything is drawn again.
    const bool editorShown = m_editorOpen && m_editor && m_editor->isVisible();
    if (dx != 0 || dy == 0 || qAbs(dy) >= visibleRowCount() || editorShown) {
        updateAll();
        return;
    }
    const int top = titleHeight();
    viewport()->scroll(0, dy * rowHeight(), QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void DBGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
    placeEditor();
}

bool DBGrid::viewportEvent(QEvent* e)
{
    return QAbstractScrollArea::viewportEvent(e);
}

// ---------------------------------------------------------------- painting

QRect DBGrid::rowRect(int recNo) const
{
    if (recNo < m_topRow || recNo >= m_topRow + visibleRowCount())
        return {};
    return QRect(0, titleHeight() + (recNo - m_topRow) * rowHeight(), viewport()->width(), rowHeight());
}

void DBGrid::updateAll()
{
    m_shownCurrent = currentRecNo();
    viewport()->update();
}

void DBGrid::updateRows()
{
    // The titles do not depend on the data: a reload or an edit leaves them as they are drawn.
    m_shownCurrent = currentRecNo();
    const int top = titleHeight();
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void DBGrid::updateCurrentMarks(int recNo)
{
    // Being the current row shows in the indicator and the current cell only (the whole row with
    // RowSelect).
    const QRect row = rowRect(recNo);
    if (row.isEmpty())
        return;
    if (testOption(GridOption::RowSelect) || m_col < 0 || m_col >= columnCount()) {
        viewport()->update(row);
        return;
    }
    if (indicatorWidth() > 0)
        viewport()->update(QRect(0, row.top(), indicatorWidth(), row.height()));
    const QRect cell(columnLeft(m_col) - m_hOffset, row.top(), column(m_col).width(), row.height());
    viewport()->update(cell & row);
}

void DBGrid::paintEvent(QPaintEvent* e)
{
    // Only what was asked for is drawn: a move asks for two rows, a scroll for the rows it uncovers.
    const QRegion& region = e->region();
    const QRect area = region.boundingRect();
    QPainter p(viewport());
    p.setFont(font());
    p.fillRect(area, backgroundColor());
    if (area.top() < titleHeight())
        paintTitles(p);
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || columnCount() == 0)
        return;
    const int last = qMin(rowCount(), m_topRow + visibleRowCount() - 1);
    const int cur = currentRecNo();
    const int rh = rowHeight();
    const int top = titleHeight();
    const int width = viewport()->width();
    for (int rec = m_topRow; rec <= last; ++rec) {
        const QRect rowRect(0, top + (rec - m_topRow) * rh, width, rh);
        if (!region.intersects(rowRect))
            continue;
        // The part of this row asked for: a move asks for one cell of the row it leaves.
        const QRect rowArea = region.rectCount() == 1 ? area : (region & rowRect).boundingRect();
        if (rec == cur) {
            paintRow(p, rec, rowRect, rowArea);
        } else {
            // Fields read the row being drawn; no events are raised.
            ClientDataSet::ActiveRecordScope scope(*ds, rec);
            paintRow(p, rec, rowRect, rowArea);
        }
    }
}

void DBGrid::paintTitles(QPainter& p)
{
    const int th = titleHeight();
    if (th == 0)
        return;
    p.save();
    p.setFont(titleFont());
    QStyleOptionHeader opt;
    opt.initFrom(this);
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    opt.orientation = Qt::Horizontal;
    if (indicatorWidth() > 0) {
        opt.rect = QRect(0, 0, indicatorWidth(), th);
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
    }
    p.setClipRect(QRect(indicatorWidth(), 0, viewport()->width(), th));
    for (int i = 0; i < columnCount(); ++i) {
        const QRect r = titleRect(i);
        if (r.right() < indicatorWidth() || r.left() >= viewport()->width())
            continue;
        opt.rect = r;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        p.setPen(palette().color(QPalette::ButtonText));
        m_titleTexts->draw(p, r.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, column(i).title());
    }
    const int end = totalWidth() - m_hOffset;
    if (end < viewport()->width()) {
        opt.rect = QRect(end, 0, viewport()->width() - end, th);
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
    }
    p.restore();
}

void DBGrid::paintRow(QPainter& p, int recNo, const QRect& rowRect, const QRect& area)
{
    const bool currentRow = recNo == currentRecNo();
    const QColor lines = palette().color(QPalette::Mid);
    if (indicatorWidth() > 0 && area.left() < indicatorWidth()) {
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = QRect(0, rowRect.top(), indicatorWidth(), rowRect.height());
        opt.orientation = Qt::Vertical;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        if (currentRow) {
            ClientDataSet* ds = dataSet();
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::ButtonText));
            const QPoint c = opt.rect.center();
            if (ds && ds->isEditing()) {
                // A short bar for a row being changed.
                p.drawRect(QRect(c.x() - 1, c.y() - 4, 3, 8));
            } else {
                const QPoint tri[3] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
                p.drawPolygon(tri, 3);
            }
            p.restore();
        }
    }
    p.save();
    p.setClipRect(QRect(indicatorWidth(), rowRect.top(), viewport()->width(), rowRect.height()));
    for (int col = 0; col < columnCount(); ++col) {
        const int x = columnLeft(col) - m_hOffset;
        const int w = column(col).width();
        if (x + w <= indicatorWidth() || x + w <= area.left())
            continue;
        if (x >= viewport()->width() || x > area.right())
            break;
        QRect cell(x, rowRect.top(), w, rowRect.height());
        // The lines as one-pixel fills: the same pixels as drawLine, at a fraction of its cost.
        if (testOption(GridOption::ColLines)) {
            p.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), lines);
            cell.setWidth(w - 1);
        }
        if (testOption(GridOption::RowLines)) {
            p.fillRect(QRect(x, cell.bottom(), w, 1), lines);
            cell.setHeight(rowRect.height() - 1);
        }
        paintCell(p, recNo, col, cell, currentRow);
    }
    p.restore();
}

void DBGrid::paintCell(QPainter& p, int recNo, int col, const QRect& cell, bool currentRow)
{
    Q_UNUSED(recNo);
    GridColumn& c = column(col);
    const bool inside = hasFocusInside();
    const bool rowSelect = testOption(GridOption::RowSelect);
    GridDrawState state;
    state.selected =
        currentRow && (rowSelect || col == m_col) && (inside || testOption(GridOption::AlwaysShowSelection));
    state.focused = currentRow && col == m_col && hasFocus() && !rowSelect;
    const QColor textColor = palette().color(state.selected ? QPalette::HighlightedText : QPalette::Text);

    p.fillRect(cell, state.selected ? palette().color(QPalette::Highlight) : backgroundColor());
    p.setPen(textColor);
    if (m_defaultDrawing) {
        QString text;
        try {
            if (Field* f = c.field())
                text = f->displayText();
        } catch (const core::Error& e) {
            reportDrawError(e.text());
        } catch (const std::exception& e) {
            reportDrawError(QString::fromUtf8(e.what()));
        }
        m_cellTexts->draw(p, cell.adjusted(2, 0, -2, 0), c.alignment() | Qt::AlignVCenter, text);
    }
    const bool editButton = currentRow && col == m_col && showsEditButton();
    if (!state.focused && !OnDrawColumnCell && !editButton)
        return; // the common cell: no clip needed
    p.save();
    p.setClipRect(cell, Qt::IntersectClip);
    if (state.focused) {
        QStyleOptionFocusRect fr;
        fr.initFrom(this);
        fr.rect = cell;
        fr.backgroundColor = palette().color(QPalette::Highlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
    if (OnDrawColumnCell) {
        p.save();
        try {
            OnDrawColumnCell(*this, p, cell, col, c, state);
        } catch (const core::Error& e) {
            reportDrawError(e.text());
        } catch (const std::exception& e) {
            reportDrawError(QString::fromUtf8(e.what()));
        } catch (...) {
            reportDrawError(QStringLiteral("Erro ao desenhar a grade."));
        }
        p.restore();
    }
    if (editButton)
        paintEditButton(p, editButtonRect());
    p.restore();
}

void DBGrid::paintEditButton(QPainter& p, const QRect& r)
{
    if (r.isEmpty())
        return;
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = r;
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("…"));
}

void DBGrid::reportDrawError(const QString& text)
{
    // Painting cannot show a dialog; the error is shown once, after the paint.
    if (text == m_drawError)
        return;
    m_drawError = text;
    QTimer::singleShot(0, this, [text] { showError(text); });
}

} // namespace qrv::fw
