#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/grid_column.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPainter;

namespace qrv::core {
class ClientDataSet;
class DataSource;
class Field;
} // namespace qrv::core

namespace qrv::fw {

class GridTextCache;

enum class GridOption : unsigned {
    Titles = 0x1,       // title row
    Indicator = 0x2,    // narrow left column marking the current row
    ColumnResize = 0x4, // drag a title's right edge to resize
    ColLines = 0x8,
    RowLines = 0x10,
    Tabs = 0x20,                // Tab / Shift+Tab move between cells (else they move the focus on)
    RowSelect = 0x40,           // the whole current row is drawn selected; no cell editing
    AlwaysShowSelection = 0x80, // selection drawn also while the grid has no focus
    ConfirmDelete = 0x100,      // Ctrl+Delete asks "Excluir o registro?"
    CancelOnExit = 0x200,       // leaving the grid cancels an untouched new row
    Editing = 0x400,            // in-place editing
    AlwaysShowEditor = 0x800,   // the cell editor stays open when moving between editable cells
};
Q_DECLARE_FLAGS(GridOptions, GridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(GridOptions)

// State of a data cell handed to OnDrawColumnCell.
struct GridDrawState {
    bool selected = false; // drawn highlighted (the current cell or, with RowSelect, row)
    bool focused = false;  // the current cell while the grid itself (not its editor) has the focus
};

// A data-aware grid over a DataSource: persistent columns, in-place editing of the current cell
// and grid events (OnDrawColumnCell, OnColExit, ...). Only the visible rows are painted, straight
// from the data set (ActiveRecordScope), so a list of a million rows scrolls like a short one; the
// vertical scroll bar moves the view, the current record follows the keyboard and the mouse.
//
// Editing (GridOption::Editing): typing in a cell puts a browsing set into edit (an empty one into
// insert) and opens the cell editor, a QLineEdit carrying the column's mask. Its text is written
// into the field through Field::setText when the cell or the row is left, and before a post
// (DataLink::updateData). Leaving the row posts (an untouched edit or new row is cancelled); Down
// on the last row appends; Esc restores the field's text in the editor, a second Esc cancels the
// edit; Tab and Enter write the text and move to the next cell that can be edited (Enter within
// the row; a typed character that cannot go in beeps and says so in the status bar); a right-click
// makes its row current; Ctrl+Enter is the ellipsis button;
// Ctrl+Delete deletes the current record (asking first with ConfirmDelete); Insert inserts.
// A refused text (an exception from Field::setText) keeps the editor open in its cell with the
// typed text. Every event handler runs inside the framework's guard: exceptions end in the
// error display and stop the move that raised them.
class QRV_FW_EXPORT DBGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr, const QString& name = {});
    ~DBGrid() override;

    // ---- data ----
    void setDataSource(core::DataSource* source);
    core::DataSource* dataSource() const;
    core::ClientDataSet* dataSet() const; // null without a source or set

    // ---- columns ----
    // With no column added, the grid shows one column per visible field of the set (default
    // columns, rebuilt on every reload); the first addColumn() makes the columns persistent.
    GridColumn& addColumn(const QString& fieldName, const QString& title = {}, int width = 64);
    int columnCount() const;
    GridColumn& column(int index) const;
    void clearColumns(); // back to default columns
    // Index of the column showing that field (letter case ignored); -1 when none.
    int columnIndexOfField(const QString& fieldName) const;

    // ---- options and look ----
    static GridOptions
    defaultOptions(); // Titles|Indicator|ColumnResize|ColLines|RowLines|Tabs|ConfirmDelete|CancelOnExit|Editing
    GridOptions options() const { return m_options; }
    void setOptions(GridOptions options);
    void setOption(GridOption option, bool on = true);
    bool testOption(GridOption option) const { return m_options.testFlag(option); }
    bool isReadOnly() const { return m_readOnly; } // no editing, deleting or inserting at all
    void setReadOnly(bool readOnly);
    QColor backgroundColor() const; // data cells; the palette's base colour while none is set
    void setBackgroundColor(const QColor& color);
    // False: the cells' texts are left to OnDrawColumnCell, for a screen whose handler draws them
    // itself over the grid's (the background, lines, focus frame and button are still drawn).
    bool defaultDrawing() const { return m_defaultDrawing; }
    void setDefaultDrawing(bool on);
    QFont titleFont() const;
    void setTitleFont(const QFont& font);
    bool hasTitleFont() const { return m_titleFontSet; }
    int rowHeight() const;
    int titleHeight() const; // 0 without titles

    // ---- cursor ----
    int selectedIndex() const { return m_col; } // current column, -1 when there are no columns
    // Moves the cursor to a column from code: writes a pending editor text (may throw), raises no
    // OnColExit/OnColEnter. "Put the focus on field X": focusField(X).
    void setSelectedIndex(int index);
    core::Field* selectedField() const; // field of the current column; null when none
    void setSelectedField(const QString& fieldName);
    void focusField(const QString& fieldName); // setSelectedField + the keyboard focus on the grid
    GridColumn* selectedColumn() const;
    // The cell editor's active flag: true while the editor is open.
    bool editorMode() const;
    void setEditorMode(bool on); // opens (when the cell can be edited) or closes the editor
    QLineEdit* cellEditor() const { return m_editor; }

    // Whether the cell of that column in the current row takes typing now (editing on, the column
    // and its field writable).
    bool columnEditable(int index) const;
    // Room above the titles' text for a sort mark, so that it never covers a letter (GridTitleSort).
    void setTitleMarkRoom(int pixels);
    int titleMarkRoom() const { return m_titleMarkRoom; }

    // ---- geometry, in viewport coordinates ----
    QRect cellRect(int recNo, int column) const; // empty when not in view
    QRect titleRect(int column) const;
    QRect editButtonRect() const;           // ellipsis button of the current cell; empty when none is shown
    int topRow() const { return m_topRow; } // record number drawn first
    int visibleRowCount() const;            // rows that fit, the last one possibly cut
    void scrollToRecord(int recNo);         // brings a row into view without moving the record

    // ---- events (the grid as sender) ----
    std::function<void(DBGrid&)> OnColEnter;
    std::function<void(DBGrid&)> OnColExit;         // an exception keeps the cursor in the column
    std::function<void(DBGrid&)> OnEditButtonClick; // ellipsis button or Ctrl+Enter
    std::function<void(DBGrid&)> OnDblClick;
    std::function<void(DBGrid&)> OnEnter; // the focus came into the grid or its editor
    std::function<void(DBGrid&)> OnExit;  // ... and went elsewhere
    std::function<void(DBGrid&, GridColumn&)> OnTitleClick;
    // Every character typed in the grid or its editor, Backspace as 8 and Enter as 13; setting the
    // key to QChar() discards it.
    std::function<void(DBGrid&, QChar& key)> OnKeyPress;
    // Every key before the grid acts on it; setting key to 0 consumes it.
    std::function<void(DBGrid&, int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
    // After the grid's own drawing of each data cell, with the painter clipped to the cell, the
    // grid's cell font and text colour set, and the set's active record on the row drawn.
    std::function<void(DBGrid&, QPainter&, const QRect& cell, int dataCol, GridColumn&, GridDrawState)>
        OnDrawColumnCell;
    // The hint shown over a data cell (the set's record number, the column); empty: none.
    std::function<QString(DBGrid&, int recNo, int dataCol)> OnCellHint;
    // One line of text as QPainter::drawText(rect, alignment | Qt::TextSingleLine, text) draws it,
    // from layouts the grid keeps per text: for OnDrawColumnCell handlers that write cells.
    void drawCellText(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text);

    // Used by GridColumn when a setting changed.
    void columnChanged(GridColumn& column);

protected:
    // Asks before Ctrl+Delete deletes (GridOption::ConfirmDelete): "Excluir o registro?", Yes/No.
    virtual bool confirmDelete();

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    class Link;
    friend class Link;

    // cursor and editing
    int rowCount() const;
    int currentRecNo() const;
    bool canEdit() const;
    bool canEditCell() const;
    bool ensureEditing();
    void showEditor();
    void hideEditor();
    void loadEditorText();
    void placeEditor();
    void commitEditor(); // throws what Field::setText throws
    bool isUntouchedRow() const;
    bool moveColumn(int index, bool raiseEvents);
    bool moveToRecord(int recNo);
    bool leaveRow();
    void moveRows(int delta);
    // Tab between cells; false when there is no cell to go to (the grid is then left, as Tab leaves
    // any control).
    bool tabMove(bool forward);
    // The next column Tab or Enter goes to in the row, or -1: where the grid edits, only the cells
    // that can be edited (all of them when none can).
    int nextStopColumn(int from, bool forward) const;
    bool moveToNextStop(); // Enter: the next cell that can be edited in the row
    // A typed character that goes nowhere (a cell that cannot be edited, a key the screen refuses)
    // is never dropped without a sign: a beep and a note in the status bar.
    void refuseTyping(QChar c, bool cellReadOnly);
    bool handleKey(QKeyEvent* e, bool fromEditor);
    std::optional<bool> handleMoveKey(int key, Qt::KeyboardModifiers mods, bool fromEditor);
    std::optional<bool> handleEditKey(int key, Qt::KeyboardModifiers mods, bool fromEditor);
    bool typeText(const QString& text, Qt::KeyboardModifiers mods, bool fromEditor);
    bool editorAtSide(bool right) const;
    bool deliverChar(QChar& c);
    void typeChar(QChar c);
    void escape();
    void enter();
    void deleteRecord();
    void editButtonClick();
    void grabFocusBack();
    int fullyVisibleRows() const;
    bool hasFocusInside() const;
    bool showsEditButton() const;
    void onFocusChanged(QWidget* old, QWidget* now);
    bool ownsWidget(QWidget* w) const;

    // data notifications
    void dataSetChanged();
    void recordMoved();
    void recordChanged(core::Field* field);
    void stateChanged();
    void updateData();

    // layout and painting
    void rebuildDefaultColumns();
    void updateScrollBars();
    void ensureCurrentVisible();
    int indicatorWidth() const;
    int columnLeft(int column) const; // without the horizontal offset
    int totalWidth() const;
    int rowAt(int y) const;    // record number; 0 outside the rows
    int columnAt(int x) const; // -1 outside the columns
    int resizeHandleAt(const QPoint& p) const;
    QRect rowRect(int recNo) const;     // the whole row, indicator included; empty when not in view
    void updateCurrentMarks(int recNo); // the indicator and the current cell of a row
    void updateAll();
    void updateRows();         // everything below the titles
    bool columnLooksChanged(); // since the last call: what the columns show or how
    void paintTitles(QPainter& p);
    void paintRow(QPainter& p, int recNo, const QRect& rowRect, const QRect& area);
    void paintCell(QPainter& p, int recNo, int col, const QRect& cell, bool currentRow);
    void paintEditButton(QPainter& p, const QRect& r);
    void reportDrawError(const QString& text);

    QPointer<core::DataSource> m_source;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<GridTextCache> m_cellTexts;    // laid-out texts of the cells drawn lately
    std::unique_ptr<GridTextCache> m_titleTexts;   // and of the titles, in their own font
    std::unique_ptr<GridTextCache> m_handlerTexts; // and of what handlers write (drawCellText)
    std::vector<std::unique_ptr<GridColumn>> m_columns;
    // What each column showed when last asked (columnLooksChanged): a setting set to the value it
    // has, or a reload, then repaints no more than it must.
    struct ColumnLook {
        QString field;
        QString title;
        int width = 0;
        Qt::Alignment alignment;
        bool readOnly = false;
        GridColumn::ButtonStyle button = GridColumn::ButtonStyle::None;
        bool operator==(const ColumnLook&) const = default;
    };
    std::vector<ColumnLook> m_looks;
    bool m_defaultColumns = true;
    GridOptions m_options;
    bool m_readOnly = false;
    bool m_defaultDrawing = true;
    QColor m_background;
    QFont m_titleFont;
    bool m_titleFontSet = false;
    int m_col = -1;
    int m_topRow = 1;
    int m_shownCurrent = 0; // the record drawn (or due to be drawn) as the current one
    int m_hOffset = 0;
    int m_titleMarkRoom = 0;
    QLineEdit* m_editor = nullptr;
    bool m_editorOpen = false;
    bool m_editorModified = false;
    bool m_committing = false;
    bool m_inColExit = false;
    bool m_hadFocus = false;
    int m_resizing = -1; // column being resized
    int m_resizeStart = 0;
    int m_resizeWidth = 0;
    QString m_drawError;
};

} // namespace qrv::fw
