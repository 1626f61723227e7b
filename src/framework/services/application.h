#pragma once
#include "framework/fw_export.h"
#include "framework/services/form_events.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace qrv::fw {

// The screen cursor kinds, with fixed numeric values.
enum class CursorKind : int {
    Default = 0,
    HourGlass = -11,
    SqlWait = -17,
    DbWait = -30, // database work (our own shape)
};

// The host application object: form factory and owner, the main window, the screen cursor.
class QRV_FW_EXPORT Application : public QObject {
    Q_OBJECT
public:
    static Application& instance();

    // The host's MDI area; forms become its sub-windows. Without one, forms are top-level windows.
    void setMdiArea(QMdiArea* area);
    QMdiArea* mdiArea() const;

    // The main window (the busy indicator centres over it); defaults to the MDI area's window.
    void setMainForm(QWidget* w) { m_mainForm = w; }
    QWidget* mainForm() const;

    // Constructs T, places it (an MDI sub-window, or a top-level window), runs its FormCreate and,
    // unless it is a dialog, shows it. The application owns the form until destroyAll(). When
    // FormCreate throws, the form is taken down (FormDestroy, deletion) and the exception passes on.
    template <class T, class... Args> T* createForm(Args&&... args)
    {
        auto* form = new T(std::forward<Args>(args)...);
        adopt(form);
        return form;
    }
    void adopt(FormEvents* form);

    // Forms owned, in creation order.
    std::vector<FormEvents*> forms() const;
    bool owns(const FormEvents* form) const;
    // The MDI sub-window of a form, or null.
    QMdiSubWindow* subWindowOf(const FormEvents* form) const;

    // Runs the form's FormCloseQuery; true when it may close. A failure inside reaches the error
    // display and does not keep the form open (a question answered Yes has been answered).
    static bool closeQuery(FormEvents& form);
    // Asks every form, the last created first, until one refuses; true when all may close.
    bool closeQueryAll();
    // The pending work of every form, each line preceded by the form's window title.
    QStringList pendingWork() const;

    // Takes one form down now: FormDestroy, then deletion (used by CloseAction::Free).
    void release(FormEvents* form);
    // Takes every form down, the last created first. Run by the host at shutdown (also on
    // QCoreApplication::aboutToQuit). FormDestroy failures reach the error display.
    void destroyAll();

    // The screen cursor, on QApplication's override cursor stack; at most one entry is ours, and
    // Default takes it off again, so the cursor is never leaked.
    void setCursor(CursorKind kind);
    CursorKind cursor() const { return m_cursor; }

private:
    Application();
    ~Application() override;
    struct Entry {
        FormEvents* form;
        QPointer<QWidget> widget;
        QPointer<QMdiSubWindow> subWindow;
    };
    std::vector<Entry> m_forms;
    QPointer<QMdiArea> m_mdiArea;
    QPointer<QWidget> m_mainForm;
    CursorKind m_cursor = CursorKind::Default;
    bool m_cursorPushed = false;
};

// Sets a cursor for the life of the scope and puts the default back on every way out.
class QRV_FW_EXPORT CursorScope {
public:
    explicit CursorScope(CursorKind kind) { Application::instance().setCursor(kind); }
    ~CursorScope() { Application::instance().setCursor(CursorKind::Default); }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;
};

} // namespace qrv::fw
