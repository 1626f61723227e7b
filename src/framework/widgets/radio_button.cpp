#include "framework/widgets/radio_button.h"

#include "framework/services/guard.h"

namespace qrv::fw {

TRadioButton::TRadioButton(QWidget* parent, const QString& name, const QString& text)
    : QRadioButton(text, parent)
{
    setObjectName(name);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { onToggled(on); });
}

void TRadioButton::setChecked(bool on)
{
    // Selected from code: the click handler runs as for a user's click, and its exception reaches
    // the caller rather than Qt's signal code.
    m_fromCode = true;
    m_error = nullptr;
    QRadioButton::setChecked(on);
    m_fromCode = false;
    if (m_error) {
        std::exception_ptr e = m_error;
        m_error = nullptr;
        std::rethrow_exception(e);
    }
}

void TRadioButton::onToggled(bool on)
{
    if (!on || !OnClick)
        return;
    if (m_fromCode) {
        try {
            OnClick(this);
        } catch (...) {
            m_error = std::current_exception();
        }
        return;
    }
    guard([this] { OnClick(this); });
}

} // namespace qrv::fw
