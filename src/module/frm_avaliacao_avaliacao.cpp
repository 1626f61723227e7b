#include "frm_avaliacao.h"

// filled in by the test-results/evaluations work

void TfrmAvaliacao::cdsAvaliacaoBeforePost(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsAvaliacaoAfterPost(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsAvaliacaoAfterDelete(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsAvaliacaoDTAVALCANDSetText(qrv::core::Field&, const QString&) {}
void TfrmAvaliacao::dbgAvaliacaoColExit(qrv::fw::DBGrid&) {}
void TfrmAvaliacao::btnSituacaoBeforePesq(QObject*, bool&) {}
void TfrmAvaliacao::btnSituacaoAfterPesq(QObject*) {}
void TfrmAvaliacao::Vd_DtAval(bool) {}
bool TfrmAvaliacao::Vd_Data(const QString&) { return false; }
