#include "frm_avaliacao.h"

// Layout, life cycle, browsing and command availability of the evaluation screen.

TfrmAvaliacao::TfrmAvaliacao(QWidget* parent) : qrv::fw::TfrmPadraoGrid(parent) {}
TfrmAvaliacao::~TfrmAvaliacao() = default;

void TfrmAvaliacao::FormCreate() { TfrmPadraoGrid::FormCreate(); }
void TfrmAvaliacao::FormDestroy() { TfrmPadraoGrid::FormDestroy(); }
void TfrmAvaliacao::netAvaliacaoBeforeConnect(qrv::fw::TNetConnection&) {}
void TfrmAvaliacao::cdsCandidatoAfterScroll(qrv::core::ClientDataSet&) {}
void TfrmAvaliacao::pgcPadraoChange(QObject*) {}
void TfrmAvaliacao::mnuCandidatoClick(QObject*) {}
void TfrmAvaliacao::mnuTesteClick(QObject*) {}
void TfrmAvaliacao::mnuAvaliacaoClick(QObject*) {}
void TfrmAvaliacao::sbtFiltrarClick(QObject*) {}
void TfrmAvaliacao::mnuFiltrarClick(QObject*) {}
void TfrmAvaliacao::sbtVerificarClick(QObject*) {}
void TfrmAvaliacao::sbtProcurarClick(QObject*) {}
void TfrmAvaliacao::dtsPadraoStateChange(qrv::core::DataSource* sender) { TfrmPadraoGrid::dtsPadraoStateChange(sender); }
void TfrmAvaliacao::dtsTesteStateChange(qrv::core::DataSource*) {}
void TfrmAvaliacao::dtsAvaliacaoStateChange(qrv::core::DataSource*) {}
void TfrmAvaliacao::sbtIncluirClick(QObject*) {}
void TfrmAvaliacao::sbtAlterarClick(QObject*) {}
void TfrmAvaliacao::sbtExcluirClick(QObject*) {}
void TfrmAvaliacao::sbtConfirmarClick(QObject*) {}
void TfrmAvaliacao::sbtCancelarClick(QObject*) {}
