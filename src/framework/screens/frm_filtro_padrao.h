#pragma once
#include "framework/fw_export.h"
#include "framework/screens/modal_form.h"
#include "framework/services/option_list.h"

class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;

namespace qrv::core {
class ClientDataSet;
class DataSource;
} // namespace qrv::core

namespace qrv::fw {

class TButtonFlat;
class TMessages;

// Base filter dialog: modal, created once and hidden on close. Holds the criteria box
// grbFiltroPadrao, the screen code lblCodTela, and panMenu with panBotoes: the confirm button
// sbtConfirma (runs the virtual sbtConfirmaClick), sbtFechar (closes without confirming) and the
// options buttons btfSaveOpc / btfLoadOpc (also in the popups ppmOpcoes and PopupMenu1).
//
// Options: an option list of name=value entries (Opcoes()), stored as named sets per operator and
// screen code in the settings file. btfSaveOpcClick asks for a name and stores the list under it
// (asking before it replaces a set of the same name); btfLoadOpcClick lets the user pick a stored
// set (Pesquisar_Plus over cdsCarregaOpcoes) and fills the list from it. When there is nothing to
// load, or the user cancels, the base's handler stops with an Abort, so the dialog's own handler
// does not go on to read the list.
class QRV_FW_EXPORT TfrmFiltroPadrao : public TModalForm {
    Q_OBJECT
public:
    explicit TfrmFiltroPadrao(QWidget* parent = nullptr);
    ~TfrmFiltroPadrao() override;

    QLabel* lblCodTela = nullptr;
    QGroupBox* grbFiltroPadrao = nullptr;
    QFrame* panMenu = nullptr;
    QFrame* panBotoes = nullptr;
    TButtonFlat* sbtConfirma = nullptr;
    TButtonFlat* sbtFechar = nullptr;
    TButtonFlat* btfSaveOpc = nullptr;
    TButtonFlat* btfLoadOpc = nullptr;
    TButtonFlat* btfOpcoes = nullptr; // the saved options' popup
    QMenu* ppmOpcoes = nullptr;       // save, load and delete option sets
    QMenu* PopupMenu1 = nullptr;      // the dialog's context menu: save and load
    QAction* mnuSalvarOpcoes = nullptr;
    QAction* mnuCarregarOpcoes = nullptr;
    QAction* mnuExcluirOpcoes = nullptr;
    core::ClientDataSet* cdsCarregaOpcoes = nullptr; // NMOPCAO: names of the stored sets
    core::DataSource* dtsCarregaOpcoes = nullptr;
    TMessages* msgPadrao = nullptr;

    TOptionList& Opcoes() { return m_opcoes; }

    void FormCreate() override;
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    virtual void sbtConfirmaClick(QObject* sender);
    virtual void btfSaveOpcClick(QObject* sender);
    virtual void btfLoadOpcClick(QObject* sender);
    virtual void btfDeleteOpcClick(QObject* sender);

    void setCodTela(const QString& code);
    QString codTela() const;

    // The stored sets of this operator and screen, by name.
    QStringList storedOptionSets() const;
    void storeOptionSet(const QString& name, const QStringList& lines);
    QStringList loadOptionSet(const QString& name) const;
    void removeOptionSet(const QString& name);

protected:
    // Enter presses the focused button of the dialog, or Confirmar (the default button) from any
    // other control; Esc closes as Fechar does (the dialog's own reject).
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString settingsGroup() const;
    TOptionList m_opcoes;
};

} // namespace qrv::fw
