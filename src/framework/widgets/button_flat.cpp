/*
 * Gives a tool button its flat look, its glyphs and a click that can report exceptions to code. A
 * user's click and click() both arrive at onClicked through Qt's clicked signal, and m_relay wraps
 * each side of that trip: run around the handler, fromCode around the call that started it.
 */
#include "framework/widgets/button_flat.h"

#include <QEvent>

namespace qrv::fw {

TButtonFlat::TButtonFlat(QWidget* parent, const QString& name) : QToolButton(parent)
{
    setObjectName(name);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(18, 18));
    resize(21, 21);
    connect(this, &QAbstractButton::clicked, this, [this] { onClicked(); });
}

bool TButtonFlat::event(QEvent* e)
{
    // The name follows the hint only while it is empty or still the last hint copied; a name set
    // by other code is kept.
    if (e->type() == QEvent::ToolTipChange && (accessibleName().isEmpty() || accessibleName() == m_namedBy)) {
        m_namedBy = toolTip();
        setAccessibleName(m_namedBy);
    }
    return QToolButton::event(e);
}

void TButtonFlat::setGlyph(const QPixmap& glyph)
{
    m_glyph = glyph;
    updateIcon();
}

void TButtonFlat::setDisabledGlyph(const QPixmap& glyph)
{
    m_disabledGlyph = glyph;
    updateIcon();
}

void TButtonFlat::updateIcon()
{
    // The icon is built anew each time, so a glyph set to null also disappears from the button.
    QIcon icon;
    if (!m_glyph.isNull())
        icon.addPixmap(m_glyph, QIcon::Normal);
    if (!m_disabledGlyph.isNull())
        icon.addPixmap(m_disabledGlyph, QIcon::Disabled);
    setIcon(icon);
}

void TButtonFlat::place(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
}

void TButtonFlat::click()
{
    if (!isEnabled())
        return;
    // The click goes through Qt (other listeners of clicked() see it), but OnClick's exception is
    // carried past Qt's code and thrown here, to the code that clicked.
    m_relay.fromCode([this] { QToolButton::click(); });
}

void TButtonFlat::onClicked()
{
    if (OnClick)
        m_relay.run([this] { OnClick(this); });
}

} // namespace qrv::fw
