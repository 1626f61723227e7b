#include "cli_qrv00301.h"

#include "frm_filtro_teste.h"

#include "framework/services/application.h"

#include <QCoreApplication>

namespace Cli_QRV00301 {

TfrmFiltroTeste* frmFiltroTeste = nullptr;
bool boStCriado = false;
QString stCandidato;
QString stTCandidato;
QString stTeste;
QString stSituacao;
QString stTSituacao;
QString stTDtTeste;
QString stDtIni;
QString stDtFim;
QString stCdEmpresa;
QString stFiltro;
TFILTRO Filtro;

namespace {

void resetState()
{
    frmFiltroTeste = nullptr;
    boStCriado = false;
    for (QString* s : {&stCandidato, &stTCandidato, &stTeste, &stSituacao, &stTSituacao, &stTDtTeste,
                       &stDtIni, &stDtFim, &stCdEmpresa, &stFiltro})
        *s = QString();
    // At load nothing is chosen: the record's flags start false, as every flag of the unit does;
    // the dialog's creation sets the neutral filter.
    Filtro = TFILTRO{{false, {}}, {false, {}}, {false, {}}, {}};
}

} // namespace

void CriaFiltro()
{
    using qrv::fw::Application;
    using qrv::fw::CursorKind;
    {
        // The hourglass covers the creation only; the dialog runs with the normal cursor.
        qrv::fw::CursorScope hourGlass(CursorKind::HourGlass);
        if (!boStCriado) {
            frmFiltroTeste = Application::instance().createForm<TfrmFiltroTeste>();
            boStCriado = true;
        }
    }
    frmFiltroTeste->ShowModal();
    frmFiltroTeste->setWindowStateNormal();
    Application::instance().setCursor(CursorKind::Default);
}

void Initialization()
{
    resetState();
}

void Finalization()
{
    // The dialog's code goes away with the module: take the dialog down while it still can run.
    if (frmFiltroTeste && QCoreApplication::instance()) {
        auto& app = qrv::fw::Application::instance();
        if (app.owns(frmFiltroTeste))
            app.release(frmFiltroTeste);
    }
    resetState();
}

} // namespace Cli_QRV00301
