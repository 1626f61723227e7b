#include "framework/widgets/radio_button.h"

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
    m_relay.fromCode([this, on] { QRadioButton::setChecked(on); });
}

void TRadioButton::onToggled(bool on)
{
    if (on && OnClick)
        m_relay.run([this] { OnClick(this); });
}

} // namespace qrv::fw
