#include "framework/widgets/layout_gate.h"

#include <QEvent>

namespace qrv::fw {

LayoutGate::LayoutGate(QWidget* inner, QWidget* parent) : QWidget(parent), m_inner(inner)
{
    m_inner->setParent(this);
    m_inner->move(0, 0);
    takeHints();
}

QSize LayoutGate::sizeHint() const
{
    return m_hint;
}

QSize LayoutGate::minimumSizeHint() const
{
    return m_minimumHint;
}

bool LayoutGate::takeHints()
{
    const QSize hint = m_inner->sizeHint();
    const QSize minimumHint = m_inner->minimumSizeHint();
    const QSize minimum = m_inner->minimumSize();
    const QSize maximum = m_inner->maximumSize();
    const QSizePolicy policy = m_inner->sizePolicy();
    if (hint == m_hint && minimumHint == m_minimumHint && minimum == m_minimum && maximum == m_maximum &&
        policy == m_policy)
        return false;
    m_hint = hint;
    m_minimumHint = minimumHint;
    m_minimum = minimum;
    m_maximum = maximum;
    m_policy = policy;
    setMinimumSize(minimum);
    setMaximumSize(maximum);
    setSizePolicy(policy);
    return true;
}

bool LayoutGate::event(QEvent* event)
{
    // The inner widget's layout has run (it asks its parent, the gate, only afterwards); the
    // layout around the gate runs again only for a change it can see.
    if (event->type() == QEvent::LayoutRequest) {
        if (takeHints())
            updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

void LayoutGate::resizeEvent(QResizeEvent* event)
{
    m_inner->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace qrv::fw
