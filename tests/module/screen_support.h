#pragma once
// What every test of the evaluation screen needs: the units as a fresh package load leaves them,
// one screen created as CriaTela creates it, and the candidate list loaded as a confirmed filter
// loads it.
#include "module/avaliacao_service.h"
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"

#include "core/client_data_set.h"
#include "core/field.h"
#include "framework/connection/responsive_call.h"
#include "framework/services/application.h"

#include <QString>

namespace screen_support {

// Units as the package leaves them when it is loaded.
inline void resetUnits()
{
    Cli_QRV00300::Finalization();
    Cli_QRV00301::Finalization();
    Cli_QRV00301::Initialization();
    Cli_QRV00300::Initialization();
}

inline TfrmAvaliacao* createScreen()
{
    auto* screen = qrv::fw::Application::instance().createForm<TfrmAvaliacao>();
    Cli_QRV00300::frmAvaliacao = screen;
    Cli_QRV00300::boStCriado = true;
    return screen;
}

inline void destroyScreen(TfrmAvaliacao*& screen)
{
    if (screen && qrv::fw::Application::instance().owns(screen))
        qrv::fw::Application::instance().release(screen);
    screen = nullptr;
    Cli_QRV00300::frmAvaliacao = nullptr;
    Cli_QRV00300::boStCriado = false;
}

// Loads the candidate list of company 01: every candidate ("T"), or the given code list.
inline void loadCandidates(TfrmAvaliacao& screen, const QString& list = {})
{
    using namespace Cli_QRV00301;
    stCdEmpresa = QStringLiteral("01");
    stFiltro = list;
    stTCandidato = list.isEmpty() ? QStringLiteral("T") : QString();
    qrv::module::service::GetCandidato(*screen.netAvaliacao, stFiltro, stCdEmpresa, stTCandidato,
                                       *screen.cdsCandidato);
}

// Moves the candidate list to the candidate with that code (one move, as a click in the grid).
inline bool goToCandidate(TfrmAvaliacao& screen, const QString& code)
{
    qrv::core::ClientDataSet& cds = *screen.cdsCandidato;
    const int column = screen.cdsCandidatoCDCAND->index();
    for (int row = 1; row <= cds.recordCount(); ++row)
        if (cds.valueAt(row, column).toString() == code) {
            cds.setRecNo(row);
            // A step sends for the next candidate's details ahead: they are in before the caller
            // counts the server's calls of what comes next.
            qrv::fw::waitForBackground();
            return true;
        }
    return false;
}

} // namespace screen_support
