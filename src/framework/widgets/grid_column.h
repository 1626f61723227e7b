#pragma once
#include "framework/fw_export.h"

#include <QString>

namespace qrv::core {
class Field;
}

namespace qrv::fw {

class DBGrid;

// A persistent column of a DBGrid: the field it shows and how. Changing a setting repaints the grid
// at once (the screens switch read-only and the ellipsis button with the editing state).
class QRV_FW_EXPORT GridColumn {
public:
    enum class ButtonStyle { None, Ellipsis };

    GridColumn(DBGrid& grid, const QString& fieldName);

    const QString& fieldName() const { return m_fieldName; }
    void setFieldName(const QString& name);

    // Caption of the title cell; the field's display label while none is set.
    QString title() const;
    void setTitle(const QString& title);

    int width() const { return m_width; } // pixels
    void setWidth(int width);

    // A read-only column never opens the cell editor; a read-only field has the same effect.
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // Ellipsis: a small button in the current cell; a click (or Ctrl+Enter) raises OnEditButtonClick.
    ButtonStyle buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(ButtonStyle style);

    // Entry mask in masked_text.h notation ("!99/99/0099;1; "); the field's own mask while none is set.
    QString editMask() const;
    void setEditMask(const QString& mask);

    // Alignment of the cell text; numbers right, everything else left while none is set.
    Qt::Alignment alignment() const;
    void setAlignment(Qt::Alignment alignment);

    // The field in the grid's current data set; null when there is none of that name.
    core::Field* field() const;
    DBGrid& grid() const { return m_grid; }
    int index() const; // position in the grid, 0-based

private:
    void changed();

    DBGrid& m_grid;
    QString m_fieldName;
    QString m_title;
    QString m_editMask;
    int m_width = 64;
    bool m_readOnly = false;
    ButtonStyle m_buttonStyle = ButtonStyle::None;
    Qt::Alignment m_alignment;
};

} // namespace qrv::fw
