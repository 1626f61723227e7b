#pragma once
#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;

namespace qrv::host {

class ModuleLoader;

// The host's MDI main window frmPrincipal: the screens of the loaded modules open as its
// sub-windows. Menus: "&Arquivo" (exit), "&Telas" (one sub-menu per module with its screens),
// "&Janela" (cascade, tile, the open windows). The status bar shows company, operator and server,
// and between them the result of the last action (fw::showStatus), cleared after a while.
//
// Object names for tests: mdiPrincipal, mnuArquivo, mnuTelas, mnuJanela, actCascata, actLadoALado,
// lblEmpresa, lblOperador, lblMensagem, lblServidor; a screen's action is named "act" + its code.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return m_mdi; }

    // What choosing a screen in the menu does (the host opens it through its module).
    using ScreenOpener = std::function<void(const QString& code)>;
    void setScreenOpener(ScreenOpener opener) { m_openScreen = std::move(opener); }

    // Rebuilds the "Telas" menu from the loaded modules.
    void setModules(const ModuleLoader& loader);
    // Reads company, operator and server from the framework's session.
    void updateStatus();

    QMenu* screensMenu() const { return mnuTelas; }
    QMenu* windowMenu() const { return mnuJanela; }
    // Rebuilds the list of open windows at the end of "Janela" (also run before the menu shows).
    void refreshWindowMenu();

protected:
    // Ctrl+Q, "Arquivo > Sair" and the window's own close button end here: every screen is asked
    // first (FormCloseQuery), and one that keeps its work keeps the host open.
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* m_mdi = nullptr;
    ScreenOpener m_openScreen;
    QMenu* mnuArquivo = nullptr;
    QMenu* mnuTelas = nullptr;
    QMenu* mnuJanela = nullptr;
    QAction* actCascata = nullptr;
    QAction* actLadoALado = nullptr;
    QAction* m_windowListSeparator = nullptr;
    QList<QAction*> m_windowActions;
    QLabel* lblEmpresa = nullptr;
    QLabel* lblOperador = nullptr;
    QLabel* lblServidor = nullptr;
};

} // namespace qrv::host
