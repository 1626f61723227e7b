/*
 * Keeps the owned forms in creation order and carries each through its life: adopt() lists it,
 * runs FormCreate and shows it, release() unlists it, runs FormDestroy and deletes it. Entries
 * watch their widgets through weak pointers, so forms() and owns() pass over a form whose widget
 * was deleted elsewhere. A FormCreate failure goes on to the caller, while activation, close
 * questions and the FormDestroy in release() run under guard(). The screen cursor is tracked
 * separately as one override entry.
 */
#include "framework/services/application.h"

#include "framework/services/guard.h"
#include "framework/services/modal_focus_return.h"

#include <QApplication>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace qrv::fw {

namespace {

// An arrow with a small database cylinder beside it: work on the database is going on.
QCursor dbWaitCursor()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 17);
    arrow.lineTo(5, 13);
    arrow.lineTo(8, 20);
    arrow.lineTo(10, 19);
    arrow.lineTo(7, 12);
    arrow.lineTo(12, 12);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
    const QRectF body(15, 16, 14, 12);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 215, 64));
    p.drawRect(body.adjusted(0, 2, 0, -2));
    p.drawEllipse(QRectF(body.left(), body.bottom() - 5, body.width(), 5));
    p.setPen(Qt::NoPen);
    // Filled without a pen from y 16 + 2 = 18 down to 25, this hides the top of the lower ellipse,
    // which starts at y 23, before the lid is drawn.
    p.drawRect(QRectF(body.left() + 0.5, body.top() + 2, body.width() - 1, body.height() - 5));
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), 5));
    // The painter has to finish before the pixmap is copied into the cursor.
    p.end();
    // The hot spot 1, 1 is the tip of the arrow.
    return QCursor(pm, 1, 1);
}

QCursor cursorFor(CursorKind kind)
{
    switch (kind) {
    case CursorKind::Default:
        return QCursor(Qt::ArrowCursor);
    case CursorKind::HourGlass:
        return QCursor(Qt::WaitCursor);
    case CursorKind::SqlWait:
        return QCursor(Qt::BusyCursor);
    case CursorKind::DbWait:
        return dbWaitCursor();
    }
    return QCursor(Qt::ArrowCursor);
}

} // namespace

Application& Application::instance()
{
    // Held by pointer and never deleted, so forms are taken down by destroyAll() and not by static
    // destruction.
    static Application* app = new Application();
    return *app;
}

Application::Application()
{
    // Both hooks are installed only if the QCoreApplication already exists at the first instance()
    // call.
    if (QCoreApplication* core = QCoreApplication::instance()) {
        connect(core, &QCoreApplication::aboutToQuit, this, [this] { destroyAll(); });
        core->installEventFilter(new ModalFocusReturn(this));
    }
}

Application::~Application() = default;

void Application::setMdiArea(QMdiArea* area)
{
    // Without this, activations in the former area would still reach the handler, and setting the
    // same area twice would run FormActivate twice.
    if (m_mdiArea)
        disconnect(m_mdiArea, nullptr, this, nullptr);
    m_mdiArea = area;
    if (!area)
        return;
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sw) {
        if (!sw)
            return;
        for (const Entry& e : m_forms)
            if (e.subWindow == sw && e.widget) {
                // Copied out because FormActivate may open or release forms and so change m_forms;
                // the return then leaves the loop without touching it again.
                FormEvents* form = e.form;
                guard([form] { form->FormActivate(); });
                return;
            }
    });
}

QMdiArea* Application::mdiArea() const
{
    return m_mdiArea.data();
}

QWidget* Application::mainForm() const
{
    if (m_mainForm)
        return m_mainForm.data();
    if (m_mdiArea)
        return m_mdiArea->window();
    return nullptr;
}

void Application::adopt(FormEvents* form)
{
    QWidget* widget = form->formWidget();
    Entry entry{form, widget, nullptr};
    if (form->visibleOnCreate() && m_mdiArea) {
        entry.subWindow = m_mdiArea->addSubWindow(widget);
        // The application decides when a form goes away, never the sub-window's close button.
        entry.subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Listed before FormCreate runs, so owns() and subWindowOf() already find the form from inside
    // it.
    m_forms.push_back(entry);
    try {
        form->FormCreate();
    } catch (...) {
        m_forms.pop_back();
        try {
            form->FormDestroy();
        } catch (...) {
            // the creation's own failure is the one the caller must see
        }
        // The sub-window is the widget's parent and deletes it too.
        if (entry.subWindow)
            delete entry.subWindow.data();
        else
            delete widget;
        throw;
    }
    if (!form->visibleOnCreate())
        return;
    if (entry.subWindow) {
        widget->show();
        entry.subWindow->show();
        m_mdiArea->setActiveSubWindow(entry.subWindow);
    } else {
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
}

std::vector<FormEvents*> Application::forms() const
{
    std::vector<FormEvents*> out;
    for (const Entry& e : m_forms)
        if (e.widget)
            out.push_back(e.form);
    return out;
}

bool Application::owns(const FormEvents* form) const
{
    // Compares addresses only and never dereferences the argument, so a pointer to a form already
    // released may be passed.
    return std::any_of(m_forms.begin(), m_forms.end(),
                       [form](const Entry& e) { return e.form == form && e.widget; });
}

QMdiSubWindow* Application::subWindowOf(const FormEvents* form) const
{
    for (const Entry& e : m_forms)
        if (e.form == form)
            return e.subWindow.data();
    return nullptr;
}

void Application::release(FormEvents* form)
{
    auto it = std::find_if(m_forms.begin(), m_forms.end(), [form](const Entry& e) { return e.form == form; });
    if (it == m_forms.end())
        return;
    // Copied and erased before FormDestroy runs, so a nested release() of the same form finds
    // nothing and cannot delete it twice.
    Entry entry = *it;
    m_forms.erase(it);
    if (!entry.widget)
        return; // already gone
    guard([form] { form->FormDestroy(); });
    if (entry.subWindow)
        delete entry.subWindow.data();
    else
        delete entry.widget.data();
}

bool Application::closeQuery(FormEvents& form)
{
    // Keeps its last value if FormCloseQuery throws; a failure before it is set to false therefore
    // lets the form close.
    bool canClose = true;
    guard([&] { form.FormCloseQuery(canClose); });
    return canClose;
}

bool Application::closeQueryAll()
{
    // A copy: a question runs a nested event loop.
    const std::vector<FormEvents*> all = forms();
    // owns() is checked each time because answering one question may release another form. With A,
    // B and C created in that order, C is asked first, and a refusal by B leaves A unasked.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (owns(*it) && !closeQuery(**it))
            return false;
    return true;
}

QStringList Application::pendingWork() const
{
    QStringList out;
    for (const Entry& e : m_forms) {
        if (!e.widget)
            continue;
        for (const QString& line : e.form->FormPendingWork())
            out << e.widget->windowTitle() + QStringLiteral(": ") + line;
    }
    return out;
}

void Application::destroyAll()
{
    // The last entry is read anew on each turn, since FormDestroy may release other forms. An
    // entry whose widget is gone is removed as well, so the loop moves on.
    while (!m_forms.empty())
        release(m_forms.back().form);
    setCursor(CursorKind::Default);
}

void Application::setCursor(CursorKind kind)
{
    // The kind is recorded even without a GUI application, where there is no cursor to change.
    m_cursor = kind;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (kind == CursorKind::Default) {
        if (m_cursorPushed) {
            QGuiApplication::restoreOverrideCursor();
            m_cursorPushed = false;
        }
        return;
    }
    if (m_cursorPushed) {
        // Replaces our entry instead of stacking a second: HourGlass followed by DbWait needs just
        // one Default to undo both.
        QGuiApplication::changeOverrideCursor(cursorFor(kind));
    } else {
        QGuiApplication::setOverrideCursor(cursorFor(kind));
        m_cursorPushed = true;
    }
}

} // namespace qrv::fw
