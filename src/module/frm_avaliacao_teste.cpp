#include "frm_avaliacao.h"

// filled in by the test-results/evaluations work

void TfrmAvaliacao::cdsTesteNewRecord(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsTesteAfterInsert(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsTesteBeforePost(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsTesteAfterPost(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsTesteAfterDelete(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::cdsTesteDTTESTCANDSetText(qrv::core::Field&, const QString&) {}
void TfrmAvaliacao::cdsTesteCDOPERADORGetText(qrv::core::Field&, QString&, bool) {}
void TfrmAvaliacao::dbgTesteKeyPress(qrv::fw::DBGrid&, QChar&) {}
void TfrmAvaliacao::dbgTesteColExit(qrv::fw::DBGrid&) {}
void TfrmAvaliacao::dbgTesteEditButtonClick(qrv::fw::DBGrid&) {}
void TfrmAvaliacao::dbgTesteDrawColumnCell(qrv::fw::DBGrid&, QPainter&, const QRect&, int, qrv::fw::GridColumn&,
                                           qrv::fw::GridDrawState)
{
}
void TfrmAvaliacao::Vd_CdTeste(bool) {}
void TfrmAvaliacao::Vd_DtTeste(bool) {}
void TfrmAvaliacao::Vd_NtTeste() {}
void TfrmAvaliacao::Vd_CdSitu() {}
