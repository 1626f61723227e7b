#pragma once
#include "detail_prefetch.h"
#include "module_export.h"

#include "framework/screens/frm_padrao_grid.h"
#include "framework/widgets/db_grid.h"

#include <QHash>
#include <QString>
#include <functional>

class QAction;
class QFrame;
class QGroupBox;
class QKeySequence;
class QLabel;
class QMenu;
class QPainter;
class QRect;

namespace qrv::core {
class ClientDataSet;
class DataSource;
class Field;
} // namespace qrv::core

namespace qrv::fw {
class DBCountLabel;
class DBEdit;
class DBRichEdit;
class StatusOutcome;
class TADOIBQuery;
class TBtnPesquisa;
class TNetConnection;
} // namespace qrv::fw

// The evaluation screen "Avaliação/Teste" (QRV00300): the candidate list of the applied filter and,
// for the current candidate, the test results and the dated evaluations with the candidate's
// situation, on three pages of one page control. Every command acts on the list of the page in
// view. Created once per loaded module by Cli_QRV00300::CriaTela; closing only hides it.
//
// The components are public and carry their names as objectName, so the filter dialog (which fills
// the candidate list) and the tests reach them directly.
class QRV_MODULE_EXPORT TfrmAvaliacao : public qrv::fw::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmAvaliacao(QWidget* parent = nullptr);
    ~TfrmAvaliacao() override;

    // ---- toolbar and menus (the rest are the base's) ----
    qrv::fw::TButtonFlat* sbtFiltrar = nullptr;
    QAction* mnuCandidato = nullptr; // mnuOperacao: "&Candidato", "&Teste", "&Avaliação", N2, base entries
    QAction* mnuTeste = nullptr;
    QAction* mnuAvaliacao = nullptr;
    QAction* N2 = nullptr;
    QAction* N1 = nullptr; // mnuManutencao: base entries, N1, "Filtrar" (Ctrl+L)
    QAction* mnuFiltrar = nullptr;
    // "Histórico do candidato" (Ctrl+H) in the candidate grid's context menu.
    QAction* mnuHistorico = nullptr;
    // ---- the lists' extras (frm_avaliacao_lista.cpp) ----
    QAction* mnuExportar = nullptr;               // "Exportar lista..." (Ctrl+E): the list in view to a file
    qrv::fw::DBCountLabel* lblContagem = nullptr; // bottom bar: the number of rows of the list in view

    // ---- page "Teste" ----
    qrv::fw::TTabSheet* tshTeste = nullptr;
    QFrame* panDbgTeste = nullptr;
    QFrame* scbResultado = nullptr;
    qrv::fw::DBGrid* dbgTeste = nullptr;
    QGroupBox* gbrTestComent = nullptr;
    qrv::fw::DBRichEdit* dbrTestComent = nullptr;

    // ---- page "Avaliação" ----
    qrv::fw::TTabSheet* tshAvaliacao = nullptr;
    QFrame* panAvaliacao = nullptr;
    QFrame* sbcAvaliacao = nullptr;
    qrv::fw::DBGrid* dbgAvaliacao = nullptr;
    QFrame* panSitu = nullptr;
    QLabel* lblSituacao = nullptr;
    qrv::fw::TBtnPesquisa* btnSituacao = nullptr;
    qrv::fw::DBEdit* dbeSituCand = nullptr;
    QGroupBox* grbAvalComent = nullptr;
    qrv::fw::DBRichEdit* dbrAvalComent = nullptr;

    // ---- connection, data sets, data sources, queries ----
    qrv::fw::TNetConnection* netAvaliacao = nullptr;

    qrv::core::ClientDataSet* cdsCandidato = nullptr; // behind the base's dtsPadrao
    qrv::core::ClientDataSet* cdsTeste = nullptr;
    qrv::core::ClientDataSet* cdsAvaliacao = nullptr;
    qrv::core::ClientDataSet* cdsSituCand = nullptr;
    qrv::core::ClientDataSet* cdsVdDtTeste = nullptr;
    qrv::core::ClientDataSet* cdsVdDtAval = nullptr;

    qrv::core::DataSource* dtsTeste = nullptr;
    qrv::core::DataSource* dtsAvaliacao = nullptr;
    qrv::core::DataSource* dtsSituCand = nullptr;
    qrv::core::DataSource* dtsSituacao = nullptr; // over qrySituacao
    qrv::core::DataSource* dtsPesqTest = nullptr; // over qryPesqTest

    qrv::fw::TADOIBQuery* qrySituacao = nullptr; // CDSITUCAND, NMSITUCAND of every situation
    qrv::fw::TADOIBQuery* qryPesqTest = nullptr; // CDTESTE, NMTESTE of every test
    qrv::fw::TADOIBQuery* qryVdCodigo = nullptr; // one test, parameter P_CDTESTE
    qrv::fw::TADOIBQuery* qryVdCdSitu = nullptr; // one situation, parameter P_CDSITUCAND

    // ---- persistent fields ----
    qrv::core::Field* cdsCandidatoDTAVALCAND = nullptr;
    qrv::core::Field* cdsCandidatoCDCAND = nullptr;
    qrv::core::Field* cdsCandidatoNMCANDI = nullptr;
    qrv::core::Field* cdsCandidatoNMSITUCAND = nullptr;
    qrv::core::Field* cdsCandidatoDSGRAUQUACAN = nullptr;

    qrv::core::Field* cdsTesteCDEMPRESA = nullptr;
    qrv::core::Field* cdsTesteCDCAND = nullptr;
    qrv::core::Field* cdsTesteCDTESTE = nullptr;
    qrv::core::Field* cdsTesteNMTESTE = nullptr;
    qrv::core::Field* cdsTesteDTTESTCAND = nullptr;
    qrv::core::Field* cdsTesteNRNTTESTCAND = nullptr;
    qrv::core::Field* cdsTesteDSOBTESTCAND = nullptr;
    qrv::core::Field* cdsTesteCDSITUCAND = nullptr;
    qrv::core::Field* cdsTesteNMSITUCAND = nullptr;
    qrv::core::Field* cdsTesteCDOPERADOR = nullptr;
    qrv::core::Field* cdsTesteDSGRAUQUALIFIC = nullptr;
    qrv::core::Field* cdsTesteNMOPERADOR = nullptr;

    qrv::core::Field* cdsAvaliacaoDTAVALCAND = nullptr;
    qrv::core::Field* cdsAvaliacaoDSOBSAVACAND = nullptr;
    qrv::core::Field* cdsAvaliacaoDSGRAUQUACAN = nullptr;
    qrv::core::Field* cdsAvaliacaoCDCAND = nullptr;
    qrv::core::Field* cdsAvaliacaoCDEMPRESA = nullptr;

    qrv::core::Field* cdsSituCandCDEMPRESA = nullptr;
    qrv::core::Field* cdsSituCandCDCAND = nullptr;
    qrv::core::Field* cdsSituCandCDSITUCAND = nullptr;
    qrv::core::Field* cdsSituCandNMSITUCAND = nullptr;

    qrv::core::Field* cdsVdDtTesteDTTESTCAND = nullptr;
    qrv::core::Field* cdsVdDtAvalDTAVALCAND = nullptr;

    qrv::core::Field* qrySituacaoCDSITUCAND = nullptr;
    qrv::core::Field* qrySituacaoNMSITUCAND = nullptr;
    qrv::core::Field* qryPesqTestCDTESTE = nullptr;
    qrv::core::Field* qryPesqTestNMTESTE = nullptr;
    qrv::core::Field* qryVdCodigoCDTESTE = nullptr;
    qrv::core::Field* qryVdCodigoNMTESTE = nullptr;
    qrv::core::Field* qryVdCdSituCDSITUCAND = nullptr;
    qrv::core::Field* qryVdCdSituNMSITUCAND = nullptr;

    // ---- life cycle ----
    void FormCreate() override;
    void FormDestroy() override;
    void FormClose(qrv::fw::CloseAction& action) override; // keeps the grids' widths and sort
    void netAvaliacaoBeforeConnect(qrv::fw::TNetConnection& sender);
    // Closing the screen or quitting the host with a test result or an evaluation being typed, or
    // with a change the server has not accepted, asks first (settleTypedWork).
    void FormCloseQuery(bool& canClose) override;
    QStringList FormPendingWork() const override;

    // ---- browsing and pages ----
    void cdsCandidatoBeforeScroll(qrv::core::ClientDataSet& dataSet);
    void cdsCandidatoAfterScroll(qrv::core::ClientDataSet& dataSet);
    void pgcPadraoChange(QObject* sender);
    void mnuCandidatoClick(QObject* sender);
    void mnuTesteClick(QObject* sender);
    void mnuAvaliacaoClick(QObject* sender);
    void sbtFiltrarClick(QObject* sender);
    void mnuFiltrarClick(QObject* sender);
    void sbtVerificarClick(QObject* sender) override;
    void sbtProcurarClick(QObject* sender) override;

    // ---- command availability and dispatch ----
    void dtsPadraoStateChange(qrv::core::DataSource* sender) override;
    void dtsTesteStateChange(qrv::core::DataSource* sender);
    void dtsAvaliacaoStateChange(qrv::core::DataSource* sender);
    void sbtIncluirClick(QObject* sender) override;
    void sbtAlterarClick(QObject* sender) override;
    void sbtExcluirClick(QObject* sender) override;
    void sbtConfirmarClick(QObject* sender) override;
    void sbtCancelarClick(QObject* sender) override;

    // ---- test results (frm_avaliacao_teste.cpp) ----
    void cdsTesteNewRecord(qrv::core::ClientDataSet& dataSet);
    void cdsTesteAfterInsert(qrv::core::ClientDataSet& dataSet);
    void cdsTesteBeforePost(qrv::core::ClientDataSet& dataSet);
    void cdsTesteAfterPost(qrv::core::ClientDataSet& dataSet);
    void cdsTesteAfterDelete(qrv::core::ClientDataSet& dataSet);
    void cdsTesteCDOPERADORGetText(qrv::core::Field& sender, QString& text, bool displayText);
    void dbgTesteKeyPress(qrv::fw::DBGrid& sender, QChar& key);
    void dbgTesteColExit(qrv::fw::DBGrid& sender);
    void dbgTesteEditButtonClick(qrv::fw::DBGrid& sender);
    void dbgTesteDrawColumnCell(qrv::fw::DBGrid& sender, QPainter& canvas, const QRect& rect, int dataCol,
                                qrv::fw::GridColumn& column, qrv::fw::GridDrawState state);
    // Checks: return when the value is acceptable; otherwise MensErro (which throws fw::Abort) with
    // the focus on the field concerned. required false lets an empty value pass.
    void Vd_CdTeste(bool required);
    void Vd_DtTeste(bool required);
    void Vd_NtTeste();
    void Vd_CdSitu();

    // ---- evaluations and situation (frm_avaliacao_avaliacao.cpp) ----
    void cdsAvaliacaoBeforePost(qrv::core::ClientDataSet& dataSet);
    void cdsAvaliacaoAfterPost(qrv::core::ClientDataSet& dataSet);
    void cdsAvaliacaoAfterDelete(qrv::core::ClientDataSet& dataSet);
    void dbgAvaliacaoColExit(qrv::fw::DBGrid& sender);
    void btnSituacaoBeforePesq(QObject* sender, bool& proceed);
    void btnSituacaoAfterPesq(QObject* sender);
    // Draws a row whose change is not stored yet apart from the stored ones (nothing else: the grid's
    // own drawing stays). Bind to dbgAvaliacao->OnDrawColumnCell.
    void dbgAvaliacaoDrawColumnCell(qrv::fw::DBGrid& sender, QPainter& canvas, const QRect& rect, int dataCol,
                                    qrv::fw::GridColumn& column, qrv::fw::GridDrawState state);
    void Vd_DtAval(bool required);
    // True when the typed date text (dd/mm/yyyy, blanks for unfilled positions) is NOT a valid date.
    bool Vd_Data(const QString& text);
    // OnSetText of the date fields of both detail lists: a typed date goes in when Vd_Data passes it.
    void typedDateSetText(qrv::core::Field& sender, const QString& text);
    // ---- the lists' extras (frm_avaliacao_lista.cpp) ----
    // The candidate grid's context menu, made once; other entries about the current candidate go here.
    QMenu* candidateContextMenu();
    void mnuExportarClick(QObject* sender); // exports the grid of the page in view
    void showListCount();                   // lblContagem follows the list of the page in view
    qrv::fw::DBGrid* gridInView() const;

    // ---- change history (frm_avaliacao_historico.cpp) ----
    // Opens "Histórico do candidato" for the current candidate; nothing while a list is being
    // edited or there is no candidate.
    void mnuHistoricoClick(QObject* sender);
    // The title a field of TESTCAND, AVALCAND or SITUACAOCAND is shown under on this screen.
    QString historyFieldTitle(const QString& table, const QString& field) const;
    // The names of tests and situations by code, for the history to show beside the codes.
    std::function<QString(const QString& field, const QString& code)> historyCodeNames() const;

private:
    // Layout (frm_avaliacao_layout.cpp), in the order the constructor runs them.
    void buildDataSets();
    void buildQueries();
    void buildToolbar();
    void buildMenus();
    void buildCandidatePage();
    void buildTestPage();
    void buildEvaluationPage();
    void buildMessages();
    void bindHandlers();
    void buildListExtras(); // export, counts, sorting and type-ahead of the lists
    void buildHistory();    // after the lists' extras: its entry joins the candidate grid's menu
    // An entry of the screen whose shortcut acts only while the focus is inside the screen, so that
    // another window's same shortcut is not taken; click runs through guard().
    QAction* addScreenAction(const QString& text, const QString& name, const QKeySequence& key,
                             std::function<void()> click);
    void fitCaptions();

    void placeWindow();
    void rememberGridLayouts(); // per operator (GridLayoutMemory)
    void saveGridLayouts();
    void nameForScreenReaders(); // what a screen reader calls the controls that have no text
    // Pixels at 96 dpi in the screen's logical pixels.
    static int scaled(int pixels);

    qrv::fw::TTabSheet* activePage() const;
    // Reloads the candidate list with the current filter and returns to record number recNo,
    // loading the details of that candidate only.
    void reloadCandidatesAt(int recNo);
    void showPage(qrv::fw::TTabSheet* page); // brings an enabled page into view, then pgcPadraoChange
    void copyPagesToMenu();
    void setDetailCommands(bool browsing, bool records); // the table shared by both detail pages
    bool historyAvailable() const;

    // Typed or unsent work that closing, a refresh or a move to another candidate would lose: the
    // user stores it ("Gravar"), discards it (the lists holding unsent changes are reloaded from
    // the server, or replaced by the next candidate's) or goes back ("Voltar", the default). True
    // when the way is clear.
    enum class WorkQuestion { Close, Refresh, Move };
    bool settleTypedWork(WorkQuestion question);
    void storeTypedWork();
    void discardTypedWork();
    // The refresh as the screen's own code runs it (after a cancel, a store, a refusal): no
    // question, whatever it replaces.
    void refreshDiscarding();
    bool refreshWouldDiscard() const;
    bool m_refreshAsks = true;

    // Refusals (frm_avaliacao_recusa.cpp): SetTestCand or SetAvaliacao by the set; a refusal is
    // noted (the rows' hint, the status bar) and goes on.
    bool sendChangeSet(qrv::core::ClientDataSet& dataSet, qrv::fw::StatusOutcome* outcome = nullptr);
    void noteRefusal(const qrv::core::ClientDataSet& dataSet, const QString& reason,
                     qrv::fw::StatusOutcome* outcome);
    QString unsentRowHint(const qrv::fw::DBGrid& grid, int recNo) const;
    void bindRefusalHints();
    QHash<const qrv::core::ClientDataSet*, QString> m_refusals; // the server's last word per list

    // Moves (frm_avaliacao.cpp): the details of the next candidates in the direction of the last
    // step are sent for while the current one is loaded and painted.
    void prefetchNeighbour(int recNo);
    DetailPrefetch m_detailPrefetch;
    int m_lastRecNo = 0;
};
