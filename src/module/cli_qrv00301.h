#pragma once
#include "module_export.h"

#include <QString>

class TfrmFiltroTeste;

// The filter unit: the filter dialog "Filtro de Avaliação/Teste" and the filter state that outlives
// each opening and that the evaluation screen reads for its own server calls.
namespace Cli_QRV00301 {

struct TCANDIDATO {
    bool boTodos = true;
    QString stLista;
};
using TTESTE = TCANDIDATO;
using TSITUACAO = TCANDIDATO;

struct TPERIODO {
    QString stInicio; // DDMMYYYY or empty
    QString stFim;
};

struct TFILTRO {
    TCANDIDATO Candidato;
    TTESTE Teste;
    TSITUACAO Situacao;
    TPERIODO Periodo;
};

// ---- unit state (one copy per loaded module; empty or false at load) ----
QRV_MODULE_EXPORT extern TfrmFiltroTeste* frmFiltroTeste; // the single dialog, absent until first opened
QRV_MODULE_EXPORT extern bool boStCriado;
QRV_MODULE_EXPORT extern QString stCandidato;  // chosen candidate codes ("_code_code")
QRV_MODULE_EXPORT extern QString stTCandidato; // "T" when candidates are not restricted
QRV_MODULE_EXPORT extern QString stTeste;
QRV_MODULE_EXPORT extern QString stSituacao;
QRV_MODULE_EXPORT extern QString stTSituacao;
QRV_MODULE_EXPORT extern QString stTDtTeste; // "T" when no period is entered
QRV_MODULE_EXPORT extern QString stDtIni;    // DDMMYYYY
QRV_MODULE_EXPORT extern QString stDtFim;
QRV_MODULE_EXPORT extern QString stCdEmpresa; // company of every server call of the screen
QRV_MODULE_EXPORT extern QString stFiltro;    // candidate filter of every GetCandidato
QRV_MODULE_EXPORT extern TFILTRO Filtro;      // choices of the last confirmation

// Opens the dialog modally (creating it the first time) and returns when it has closed.
QRV_MODULE_EXPORT void CriaFiltro();

// Unit initialisation and finalisation, run by the package.
QRV_MODULE_EXPORT void Initialization();
QRV_MODULE_EXPORT void Finalization();

} // namespace Cli_QRV00301
