/*
 * Shows one shared window with a caption and a turning spinner while the program is busy. A stack
 * of captions does the nesting: the first activation places and shows the window and starts the
 * timer, inner ones only change the text, and the last deactivation hides it again. The timer
 * advances a frame number that paintEvent turns into fading spokes, so the spinner moves only
 * while events are being processed. Activations and deactivations have to balance, or the window
 * stays up or goes too early.
 */
#include "framework/dialogs/busy_indicator.h"

#include "framework/services/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QtMath>

namespace qrv::fw {

namespace {
constexpr int kSpokes = 12;
constexpr int kSpinnerSize = 32;
} // namespace

BusyIndicator& BusyIndicator::instance()
{
    // Owned by the application object's QObject tree would outlive the widgets; a plain
    // top-level that is deleted with the QApplication's widgets is what we want.
    static QPointer<BusyIndicator> indicator;
    // The QPointer turns null when the widget is destroyed, so the next call builds a new one
    // instead of using a dangling pointer.
    if (!indicator)
        indicator = new BusyIndicator();
    return *indicator;
}

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmAvi"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    // The wide left margin, 32 + 24 = 56, keeps the label clear of the spinner, which paintEvent
    // draws between x = 12 and x = 44.
    layout->setContentsMargins(kSpinnerSize + 24, 12, 16, 12);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lblAvi"));
    QFont f = m_label->font();
    f.setBold(true);
    m_label->setFont(f);
    layout->addWidget(m_label);
    setMinimumSize(240, kSpinnerSize + 24);
    m_timer = new QTimer(this);
    // Twelve frames of 80 ms make one turn in about a second.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kSpokes;
        update();
    });
}

QString BusyIndicator::defaultCaption(int kind)
{
    switch (kind) {
    case 2:
        return QStringLiteral("Consultando...");
    case 3:
        return QStringLiteral("Gravando...");
    default:
        return QStringLiteral("Aguarde...");
    }
}

QString BusyIndicator::currentCaption() const
{
    return m_captions.isEmpty() ? QString() : m_captions.last();
}

void BusyIndicator::placeOver(QWidget* mainForm)
{
    // The size has to follow the new caption before the centre is taken. A 240 x 56 window over an
    // 800 x 600 area at the origin goes to (280, 272).
    adjustSize();
    QRect area;
    if (mainForm && mainForm->isVisible())
        area = QRect(mainForm->mapToGlobal(QPoint(0, 0)), mainForm->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - rect().center());
}

void BusyIndicator::activate(QWidget* mainForm, int kind, const QString& caption)
{
    m_captions << (caption.isEmpty() ? defaultCaption(kind) : caption);
    m_label->setText(m_captions.last());
    // Only the outermost activation picks the position and notes the active window; an inner one
    // could find the indicator itself active.
    if (m_captions.size() == 1) {
        if (!mainForm)
            mainForm = Application::instance().mainForm();
        if (!mainForm)
            mainForm = QApplication::activeWindow();
        m_frame = 0;
        m_previousActive = QApplication::activeWindow();
        placeOver(mainForm);
        show();
        raise();
        m_timer->start();
    }
    // Paint now: the caller is about to block the thread in a synchronous call.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void BusyIndicator::deactivate()
{
    // Leaving an extra call without effect keeps removeLast off an empty list.
    if (m_captions.isEmpty())
        return; // unbalanced: nothing to take down
    m_captions.removeLast();
    if (!m_captions.isEmpty()) {
        m_label->setText(m_captions.last());
        return;
    }
    m_timer->stop();
    hide();
    // Some window systems activate a tool window despite WA_ShowWithoutActivating; give the activation
    // back so the dialog or screen underneath keeps its keyboard focus.
    if (m_previousActive && QApplication::activeWindow() != m_previousActive)
        m_previousActive->activateWindow();
    m_previousActive = nullptr;
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().mid().color());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QPointF centre(12 + kSpinnerSize / 2.0, height() / 2.0);
    const QColor base = palette().highlight().color();
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current frame is the darkest; the others fade behind it.
        const int age = (m_frame - i + kSpokes) % kSpokes;
        // At frame 3, spoke 3 has age 0 and is opaque, spoke 2 has age 1 and alpha 11/12, and
        // spoke 4 has age 11 and alpha 1/12. Adding kSpokes before the remainder keeps the age
        // from going negative.
        QColor c = base;
        c.setAlphaF(1.0 - age / double(kSpokes));
        p.save();
        p.translate(centre);
        p.rotate(i * 360.0 / kSpokes);
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -kSpinnerSize / 4.0), QPointF(0, -kSpinnerSize / 2.0 + 2));
        p.restore();
    }
}

void ActiveShowAvi(QWidget* mainForm, int kind, const QString& caption)
{
    // Widgets need a QApplication; without one, or with a plain QCoreApplication, nothing is
    // shown. DeactiveShowAvi makes the same test, so the pair stays balanced.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    BusyIndicator::instance().activate(mainForm, kind, caption);
}

void DeactiveShowAvi()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    BusyIndicator::instance().deactivate();
}

} // namespace qrv::fw
