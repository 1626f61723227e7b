#include "cli_qrv00300.h"

#include "frm_avaliacao.h"

#include "framework/services/application.h"

#include <QCoreApplication>

namespace Cli_QRV00300 {

using qrv::fw::Application;
using qrv::fw::CursorKind;

TfrmAvaliacao* frmAvaliacao = nullptr;
bool boStCriado = false;
bool boAtual = false;
bool boTestMod = false;
int Indice = 0;

// No handling of its own: a failure while the screen is created or shown reaches the caller.
void CriaTela()
{
    Application& app = Application::instance();
    app.setCursor(CursorKind::HourGlass);
    if (!boStCriado) {
        frmAvaliacao = app.createForm<TfrmAvaliacao>();
        boStCriado = true;
    }
    frmAvaliacao->Show();
    frmAvaliacao->setWindowStateNormal();
    app.setCursor(CursorKind::Default);
}

void Initialization()
{
    boStCriado = false;
    boTestMod = false;
    boAtual = false;
    Indice = 0;
    frmAvaliacao = nullptr;
}

void Finalization()
{
    // The screen belongs to the host's application object, which normally has taken it down
    // already. If not, it goes now, while the code it runs on is still loaded.
    if (frmAvaliacao && QCoreApplication::instance()) {
        Application& app = Application::instance();
        if (app.owns(frmAvaliacao))
            app.release(frmAvaliacao);
    }
    frmAvaliacao = nullptr;
    boStCriado = false;
}

} // namespace Cli_QRV00300
