#pragma once
#include "framework/fw_export.h"
#include "framework/services/form_events.h"

#include <QMainWindow>

class QMdiSubWindow;

namespace qrv::fw {

// Base of the framework's screens: a main window (so it holds its own menu bar and toolbar, also
// inside an MDI sub-window) with the life-cycle events of FormEvents (form_events.h). Create it through
// Application::createForm. Closing runs FormClose and, by default, only hides the window.
class QRV_FW_EXPORT TForm : public QMainWindow, public FormEvents {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    QWidget* formWidget() override { return this; }

    // Shows the window (its sub-window) and makes it the active one.
    void Show();
    // Closes as the user would: FormClose decides what happens.
    void Close();

    // State of the window, acting on the MDI sub-window when there is one.
    void setFormWindowState(WindowState state);
    WindowState formWindowState() const;
    void setWindowStateNormal() { setFormWindowState(WindowState::Normal); }

    // The window as the user sees it: the sub-window, or this.
    QWidget* frameWindow() const;
    QMdiSubWindow* subWindow() const;
    // Visible to the user (the sub-window and this).
    bool isShowing() const;

    // Caption of the window (its sub-window follows).
    void setCaption(const QString& caption);
    QString caption() const { return windowTitle(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace qrv::fw
