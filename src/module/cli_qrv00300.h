#pragma once
#include "module_export.h"

class TfrmAvaliacao;

// The evaluation screen unit: the screen "Avaliação/Teste" and the state its handlers share.
namespace Cli_QRV00300 {

QRV_MODULE_EXPORT extern TfrmAvaliacao* frmAvaliacao; // the one evaluation screen; never cleared
QRV_MODULE_EXPORT extern bool boStCriado;             // the screen has been created
QRV_MODULE_EXPORT extern bool boAtual;                // the candidate list's summary columns are outdated
QRV_MODULE_EXPORT extern bool boTestMod; // a situation chosen on the evaluation page awaits the next store
QRV_MODULE_EXPORT extern int Indice;     // candidate list record number saved across a reload

// Opens or re-opens the screen.
QRV_MODULE_EXPORT void CriaTela();

QRV_MODULE_EXPORT void Initialization();
QRV_MODULE_EXPORT void Finalization();

} // namespace Cli_QRV00300
