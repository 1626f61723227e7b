#pragma once
#include "module_export.h"

#include "framework/screens/frm_filtro_padrao.h"

#include <QPointer>

class QGroupBox;
class QLabel;
class TfrmAvaliacao;

namespace qrv::core {
class ClientDataSet;
class DataSource;
} // namespace qrv::core

namespace qrv::fw {
class TADOIBQuery;
class TBtnPesquisa;
class TDateEditPlus;
class TNetConnection;
class TRadioButton;
} // namespace qrv::fw

// The filter dialog "Filtro de Avaliação/Teste" (QRV00301): candidates, tests and situations, each
// all or a chosen list, and a period. The criteria live in the unit state of Cli_QRV00301, which
// outlives each opening; the handlers keep the controls and that state in step. Created once by
// CriaFiltro and hidden, never destroyed, when it closes.
class QRV_MODULE_EXPORT TfrmFiltroTeste : public qrv::fw::TfrmFiltroPadrao {
    Q_OBJECT
public:
    explicit TfrmFiltroTeste(QWidget* parent = nullptr);
    ~TfrmFiltroTeste() override;

    // ---- components (grbFiltroPadrao holds the four criteria boxes) ----
    QGroupBox* grbCandidato = nullptr;
    qrv::fw::TRadioButton* rbtTCandidato = nullptr;
    qrv::fw::TRadioButton* rbtCandidato = nullptr;
    qrv::fw::TBtnPesquisa* btnCandidato = nullptr;

    QGroupBox* grbTeste = nullptr;
    qrv::fw::TRadioButton* rbtTTeste = nullptr;
    qrv::fw::TRadioButton* rbtTeste = nullptr;
    qrv::fw::TBtnPesquisa* btnTeste = nullptr;

    QGroupBox* grbPeriodo = nullptr;
    QLabel* lblPer_De = nullptr;
    qrv::fw::TDateEditPlus* depIni = nullptr;
    QLabel* lblPer_ate = nullptr;
    qrv::fw::TDateEditPlus* depFim = nullptr;

    QGroupBox* grbSituacao = nullptr;
    qrv::fw::TRadioButton* rbtTSituacao = nullptr;
    qrv::fw::TRadioButton* rbtSituacao = nullptr;
    qrv::fw::TBtnPesquisa* btnSituacao = nullptr;

    qrv::fw::TADOIBQuery* qryCandidato = nullptr;
    qrv::fw::TADOIBQuery* qryTeste = nullptr;
    qrv::fw::TADOIBQuery* qrySituacao = nullptr;
    qrv::core::ClientDataSet* cdsAuxFiltro = nullptr; // IDMARCADO, CDCAND, NMCANDI from GetAuxFiltro
    qrv::core::DataSource* dtsCandidato = nullptr;    // over cdsAuxFiltro or qryCandidato, by lookup
    qrv::core::DataSource* dtsTeste = nullptr;
    qrv::core::DataSource* dtsSituacao = nullptr;
    // msgPadrao (the base's) carries the dialog's ten messages.

    // ---- life cycle ----
    void FormCreate() override;
    void FormActivate() override;
    void FormClose(qrv::fw::CloseAction& action) override;

    // ---- criteria ----
    void rbtTCandidatoClick(QObject* sender);
    void rbtCandidatoClick(QObject* sender);
    void rbtTTesteClick(QObject* sender);
    void rbtTesteClick(QObject* sender);
    void rbtTSituacaoClick(QObject* sender);
    void rbtSituacaoClick(QObject* sender);

    void btnCandidatoClick(QObject* sender);
    void btnTesteClick(QObject* sender);
    void btnSituacaoClick(QObject* sender);

    void depIniExit(QObject* sender);
    void depFimExit(QObject* sender);
    void grbPeriodoExit(QObject* sender);

    // Checks: return when the criterion is acceptable; otherwise show the message, put the focus on
    // the control concerned and stop the caller (fw::Abort).
    void Vd_Candidato();
    void Vd_Teste();
    void Vd_Situacao();
    void Vd_Periodo();

    // Rebuilds stFiltro (and, when the server narrows the candidates, stTCandidato) from the
    // current criteria. Called by the confirmation and by the evaluation screen's refresh.
    void AplicaFiltro();

    // ---- confirmation and options ----
    void sbtConfirmaClick(QObject* sender) override;
    void btfSaveOpcClick(QObject* sender) override;
    void btfLoadOpcClick(QObject* sender) override;

private:
    QMetaObject::Connection m_focusWatch;
    void buildLayout();
    void fitCaptions();
    void bindHandlers();
    void fillMessages();
    void watchPeriodBoxFocus(QWidget* old, QWidget* now);
    // The test or situation lookup: opens its query under the busy indicator, then the user picks
    // the list; a pick sets the candidates back to all.
    void pickForCandidates(qrv::fw::TADOIBQuery& query, qrv::core::DataSource& source, const QString& key,
                           const QString& title, QString& list, const QString& busyCaption = {});
    // The flags of the selected all-buttons and the company, as the server calls take them.
    void takeAllButtons();
    // The evaluation screen, whose connection carries every server call of the dialog and whose
    // lists the confirmation fills.
    TfrmAvaliacao& evaluationScreen() const;
    qrv::fw::TNetConnection& netAvaliacao() const;
    void loadEvaluationScreen();
    void showCandidatePage();
    void recordConfirmation();

    bool m_inPeriodExit = false;
};
