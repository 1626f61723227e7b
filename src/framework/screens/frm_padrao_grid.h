#pragma once
#include "framework/fw_export.h"
#include "framework/screens/form.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;

namespace qrv::core {
class DataSource;
}

namespace qrv::fw {

class DBGrid;
class DBNavigator;
class DBText;
class TButtonFlat;
class TMessages;
class TPageControl;
class TTabSheet;

// Base grid screen: a toolbar of commands over a page control whose first page lists the data set
// of dtsPadrao, a bottom bar with the current record's name and a navigator, two menus, and the
// message lists. A screen derives from it, adds its pages and components in its constructor and
// re-declares the handlers it needs, running the base's first.
//
// Toolbar panMenu (buttons 21 x 21, top 4): sbtIncluir, sbtAlterar, sbtExcluir, sbtProcurar,
// sbtVerificar, sbtConfirmar, sbtCancelar at left 1, 26, 51, ... 151; sbtImprimir 181, sbtAjuda 217,
// sbtFechar 253; lblCodTela at the right. A click on one of the first seven - by the user, from its
// menu entry, or click() from code - runs the virtual handler of the same name plus "Click".
//
// Menus: mnuOperacao ("&Operação": mnuListagem, mnuConfigImpressora, N3, mnuFechar) and
// mnuManutencao ("&Manutenção": mnuIncluir, mnuAlterar, mnuExcluir, mnuConfirmar, mnuCancelar, N4,
// mnuProcurar, mnuVerificar). Each entry clicks its button.
class QRV_FW_EXPORT TfrmPadraoGrid : public TForm {
    Q_OBJECT
public:
    explicit TfrmPadraoGrid(QWidget* parent = nullptr);
    ~TfrmPadraoGrid() override;

    // ---- components ----
    QFrame* panMenu = nullptr;
    TButtonFlat* sbtIncluir = nullptr;
    TButtonFlat* sbtAlterar = nullptr;
    TButtonFlat* sbtExcluir = nullptr;
    TButtonFlat* sbtProcurar = nullptr;
    TButtonFlat* sbtVerificar = nullptr;
    TButtonFlat* sbtConfirmar = nullptr;
    TButtonFlat* sbtCancelar = nullptr;
    TButtonFlat* sbtImprimir = nullptr;
    TButtonFlat* sbtAjuda = nullptr;
    TButtonFlat* sbtFechar = nullptr;
    QLabel* lblCodTela = nullptr;

    QMenu* mnuOperacao = nullptr;
    QAction* mnuListagem = nullptr;
    QAction* mnuConfigImpressora = nullptr;
    QAction* mnuFechar = nullptr;
    QMenu* mnuManutencao = nullptr;
    QAction* mnuIncluir = nullptr;
    QAction* mnuAlterar = nullptr;
    QAction* mnuExcluir = nullptr;
    QAction* mnuConfirmar = nullptr;
    QAction* mnuCancelar = nullptr;
    QAction* mnuProcurar = nullptr;
    QAction* mnuVerificar = nullptr;

    TPageControl* pgcPadrao = nullptr;
    TTabSheet* tshPadrao = nullptr;
    QFrame* panDbgPadrao = nullptr;
    QFrame* scbFolhaDados = nullptr;
    DBGrid* dbgPadrao = nullptr;
    core::DataSource* dtsPadrao = nullptr;

    QFrame* panNavigator = nullptr;
    DBText* dbtNome = nullptr;
    DBNavigator* dbnPadrao = nullptr;

    TMessages* msgPadrao = nullptr;   // the screen's entries
    TMessages* msgConfirma = nullptr; // "Canc" and "Excl"

    // ---- base handlers (a screen's re-declaration runs these first) ----
    void FormCreate() override; // sets the commands for dtsPadrao's state
    void FormDestroy() override;
    // Commands for a list that is only browsed: insert, edit and delete off; search and navigator
    // on while it has records; refresh on while it is open (loaded, also empty); confirm and
    // cancel only while it is being edited. Menu entries follow their buttons.
    virtual void dtsPadraoStateChange(core::DataSource* sender);
    virtual void sbtIncluirClick(QObject* sender);
    virtual void sbtAlterarClick(QObject* sender);
    virtual void sbtExcluirClick(QObject* sender);
    virtual void sbtProcurarClick(QObject* sender); // Procura over dtsPadrao's data set
    virtual void sbtVerificarClick(QObject* sender);
    virtual void sbtConfirmarClick(QObject* sender);
    virtual void sbtCancelarClick(QObject* sender);
    virtual void sbtImprimirClick(QObject* sender);
    virtual void sbtAjudaClick(QObject* sender);  // says that the screen has no help
    virtual void sbtFecharClick(QObject* sender); // closes (hides) the screen

    // Copies every command button's enabled flag to its menu entry.
    void copyCommandsToMenu();
    // The screen code shown in lblCodTela (also the key of its stored settings).
    void setCodTela(const QString& code);
    QString codTela() const;

private:
    // Ctrl+Tab / Ctrl+PgDn and Ctrl+Shift+Tab / Ctrl+PgUp: the next or previous enabled page.
    void addPageKeys();
};

} // namespace qrv::fw
