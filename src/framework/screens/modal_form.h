#pragma once
#include "framework/fw_export.h"
#include "framework/services/form_events.h"

#include <QDialog>

namespace qrv::fw {

// Base of the framework's modal dialogs, with the life-cycle events of FormEvents. Created through
// Application::createForm (it is not shown then); ShowModal runs FormActivate and waits until the
// dialog closes. Every way of closing (Close, Esc, the title bar) runs FormClose; closing hides.
class QRV_FW_EXPORT TModalForm : public QDialog, public FormEvents {
    Q_OBJECT
public:
    explicit TModalForm(QWidget* parent = nullptr);
    ~TModalForm() override;

    QWidget* formWidget() override { return this; }
    bool visibleOnCreate() const override { return false; }

    // Returns the modal result: ModalResult::Ok when closed with accept()/setModalResult(Ok),
    // otherwise ModalResult::Cancel.
    int ShowModal();
    void Close();
    // Closes with the given result (ModalResult::Ok or Cancel).
    void closeWithResult(int modalResult);

    void setFormWindowState(WindowState state);
    WindowState formWindowState() const;
    void setWindowStateNormal() { setFormWindowState(WindowState::Normal); }

    void setCaption(const QString& caption) { setWindowTitle(caption); }
    QString caption() const { return windowTitle(); }

    void done(int r) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_closing = false;
};

} // namespace qrv::fw
