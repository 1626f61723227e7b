#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/field_data_link.h"

#include <QFlags>
#include <QWidget>
#include <functional>

class QToolButton;

namespace qrv::fw {

enum class NavigatorButton : unsigned {
    First = 0x1,
    Prior = 0x2,
    Next = 0x4,
    Last = 0x8,
    Insert = 0x10,
    Delete = 0x20,
    Edit = 0x40,
    Post = 0x80,
    Cancel = 0x100,
};
Q_DECLARE_FLAGS(NavigatorButtons, NavigatorButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(NavigatorButtons)

// Buttons stepping through (and optionally editing) the data set of a DataSource. Buttons follow
// the set's state: First/Prior off on the first record, Next/Last off on the last, Post/Cancel
// only while editing. Buttons are named nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete,
// nbEdit, nbPost, nbCancel; only the four moving buttons are visible by default.
class QRV_FW_EXPORT DBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DBNavigator(QWidget* parent = nullptr, const QString& name = {});
    ~DBNavigator() override;

    void setDataSource(core::DataSource* source);
    core::DataSource* dataSource() const { return m_link.dataSource(); }

    void setVisibleButtons(NavigatorButtons buttons);
    NavigatorButtons visibleButtons() const { return m_visible; }
    QToolButton* button(NavigatorButton which) const;
    bool confirmDeleteEnabled() const { return m_confirmDelete; }
    void setConfirmDelete(bool on) { m_confirmDelete = on; }

    // Performs a button's action as a click does (inside the guard).
    void click(NavigatorButton which);

    // After a button's action.
    std::function<void(DBNavigator&, NavigatorButton)> OnClick;

protected:
    virtual bool confirmDelete(); // "Excluir o registro?", Yes/No
    void changeEvent(QEvent* e) override;

private:
    void perform(NavigatorButton which);
    void updateButtons();

    FieldDataLink m_link;
    NavigatorButtons m_visible;
    bool m_confirmDelete = true;
    std::vector<std::pair<NavigatorButton, QToolButton*>> m_buttons;
};

} // namespace qrv::fw
