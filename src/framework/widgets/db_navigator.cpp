/*
 * Builds a row of tool buttons from a fixed table and turns their clicks into calls on the data
 * set behind a data link. A click goes through click(), which runs perform() and then the OnClick
 * handler inside one guard. In the other direction, the link's data and state callbacks lead to
 * updateButtons(), which works out afresh from the set which buttons are enabled. Visibility is
 * kept apart from this: it follows the chosen flags alone.
 */
#include "framework/widgets/db_navigator.h"

#include "framework/services/guard.h"
#include "framework/services/message_hook.h"

#include "core/client_data_set.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace qrv::fw {

namespace {
struct ButtonInfo {
    NavigatorButton which;
    const char* name;
    const char* glyph;
    const char* hint;
};
// The order here is the order of the buttons on screen. The glyphs and hints are UTF-8 and must be
// read with fromUtf8.
const ButtonInfo kButtons[] = {
    {NavigatorButton::First, "nbFirst", "|◀", "Primeiro"},
    {NavigatorButton::Prior, "nbPrior", "◀", "Anterior"},
    {NavigatorButton::Next, "nbNext", "▶", "Próximo"},
    {NavigatorButton::Last, "nbLast", "▶|", "Último"},
    {NavigatorButton::Insert, "nbInsert", "+", "Incluir"},
    {NavigatorButton::Delete, "nbDelete", "−", "Excluir"},
    {NavigatorButton::Edit, "nbEdit", "▲", "Alterar"},
    {NavigatorButton::Post, "nbPost", "✓", "Confirmar"},
    {NavigatorButton::Cancel, "nbCancel", "✕", "Cancelar"},
};
} // namespace

DBNavigator::DBNavigator(QWidget* parent, const QString& name)
    : QWidget(parent), m_visible(NavigatorButton::First | NavigatorButton::Prior | NavigatorButton::Next |
                                 NavigatorButton::Last)
{
    if (!name.isEmpty())
        setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const ButtonInfo& info : kButtons) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(info.name));
        b->setText(QString::fromUtf8(info.glyph));
        b->setToolTip(QString::fromUtf8(info.hint));
        // Clicking a button leaves the keyboard focus on the control that has it.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(info.which == NavigatorButton::Prior || info.which == NavigatorButton::Next);
        layout->addWidget(b);
        // The lambda outlives the loop, so it takes its own copy of the value.
        const NavigatorButton which = info.which;
        connect(b, &QToolButton::clicked, this, [this, which] { click(which); });
        m_buttons.emplace_back(which, b);
    }
    m_link.onDataChange = [this] { updateButtons(); };
    m_link.onStateChange = [this] { updateButtons(); };
    // Applies the default flags to the finished buttons and, through updateButtons(), gives them
    // their first enabled state. It must come after the loop that fills m_buttons.
    setVisibleButtons(m_visible);
}

DBNavigator::~DBNavigator() = default;

void DBNavigator::setDataSource(core::DataSource* source)
{
    m_link.setDataSource(source);
    updateButtons();
}

void DBNavigator::setVisibleButtons(NavigatorButtons buttons)
{
    m_visible = buttons;
    for (auto& [which, b] : m_buttons)
        b->setVisible(buttons.testFlag(which));
    updateButtons();
}

QToolButton* DBNavigator::button(NavigatorButton which) const
{
    // Matches one single button. A combination of flags finds nothing and gives nullptr.
    for (const auto& [w, b] : m_buttons) {
        if (w == which)
            return b;
    }
    return nullptr;
}

void DBNavigator::click(NavigatorButton which)
{
    // Code can call this directly, even for a hidden or disabled button, since only the
    // navigator's own enabled state is tested here.
    if (!isEnabled())
        return;
    guard([&] {
        perform(which);
        // Not reached when perform() throws. It does run when perform() did nothing, for example
        // without an active set or after a refused deletion.
        if (OnClick)
            OnClick(*this, which);
    });
}

bool DBNavigator::confirmDelete()
{
    // Any answer other than Yes keeps the record.
    return showMessage(MsgKind::Confirmation, QStringLiteral("Excluir o registro?"), MsgButtons::YesNo,
                       QStringLiteral("Confirmação")) == ModalResult::Yes;
}

void DBNavigator::perform(NavigatorButton which)
{
    core::ClientDataSet* ds = m_link.dataSet();
    if (!ds || !ds->active())
        return;
    // The focused control writes its pending text before the set moves or posts.
    switch (which) {
    case NavigatorButton::First:
        ds->first();
        break;
    case NavigatorButton::Prior:
        ds->prior();
        break;
    case NavigatorButton::Next:
        ds->next();
        break;
    case NavigatorButton::Last:
        ds->last();
        break;
    case NavigatorButton::Insert:
        ds->insert();
        break;
    case NavigatorButton::Delete:
        // The tests run from left to right, so an empty set raises no question, and neither does a
        // navigator with confirmation switched off.
        if (!ds->isEmpty() && (!m_confirmDelete || confirmDelete()))
            ds->deleteRecord();
        break;
    case NavigatorButton::Edit:
        ds->edit();
        break;
    case NavigatorButton::Post:
        ds->post();
        break;
    case NavigatorButton::Cancel:
        ds->cancel();
        break;
    }
}

void DBNavigator::updateButtons()
{
    core::ClientDataSet* ds = m_link.dataSet();
    const bool active = ds && ds->active();
    const bool editing = active && ds->isEditing();
    // A missing or closed set counts as empty, and the short-circuit keeps ds from being used when
    // it is null.
    const bool empty = !active || ds->isEmpty();
    const int rec = active ? ds->recNo() : 0;
    const int count = active ? ds->recordCount() : 0;
    // On record 1 of 5 only the forward buttons are on, on record 5 of 5 only the backward ones.
    // With a single record all four are off.
    const bool atFirst = empty || rec <= 1;
    const bool atLast = empty || rec >= count;
    for (auto& [which, b] : m_buttons) {
        bool on = false;
        switch (which) {
        case NavigatorButton::First:
        case NavigatorButton::Prior:
            // Moving stays possible during an edit, as editing is not tested here.
            on = active && !atFirst;
            break;
        case NavigatorButton::Next:
        case NavigatorButton::Last:
            on = active && !atLast;
            break;
        case NavigatorButton::Insert:
            on = active && !editing;
            break;
        case NavigatorButton::Delete:
        case NavigatorButton::Edit:
            on = active && !editing && !empty;
            break;
        case NavigatorButton::Post:
        case NavigatorButton::Cancel:
            on = editing;
            break;
        }
        b->setEnabled(on);
    }
}

void DBNavigator::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        updateButtons();
}

} // namespace qrv::fw
