#include "frm_filtro_teste.h"

#include "avaliacao_service.h"
#include "cli_qrv00300.h"
#include "cli_qrv00301.h"
#include "frm_avaliacao.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/dates.h"
#include "core/errors.h"
#include "framework/connection/adoib_query.h"
#include "framework/connection/net_connection.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/services.h"
#include "framework/widgets/date_edit_plus.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/radio_button.h"
#include "framework/widgets/tab_sheet.h"

#include <QApplication>
#include <QGroupBox>

using namespace Cli_QRV00301;
namespace fw = qrv::fw;
namespace service = qrv::module::service;

namespace {

const QString kTodos = QStringLiteral("T");

// The busy indicator for a part of a handler: on until stop() or the end of the scope, so that it
// never stays up when the handler leaves by an exception.
class BusyStep {
public:
    explicit BusyStep(const QString& caption = {})
    {
        fw::ActiveShowAvi(fw::Application::instance().mainForm(), 1, caption);
    }
    ~BusyStep() { stop(); }
    BusyStep(const BusyStep&) = delete;
    BusyStep& operator=(const BusyStep&) = delete;
    void stop()
    {
        if (m_on) {
            m_on = false;
            fw::DeactiveShowAvi();
        }
    }

private:
    bool m_on = true;
};

// Runs the stop of a failed check and puts the focus where the user has to act while it passes on.
[[noreturn]] void failFocusing(const QString& text, QWidget* focus)
{
    try {
        fw::MensErro(text, true);
    } catch (...) {
        focus->setFocus();
        throw;
    }
    throw fw::Abort(); // MensErro with stop true never returns
}

// A criterion's all-button was selected: nothing to look up, an empty list and, for the criteria
// that have one, the all flag set.
void takeAll(QWidget& lookup, QString& list, QString* allFlag = nullptr)
{
    lookup.setEnabled(false);
    if (allFlag)
        *allFlag = kTodos;
    list.clear();
}

// A criterion's chosen-list button was selected: the list is looked up; the all flag is cleared.
void takeChosen(QWidget& lookup, QString* allFlag = nullptr)
{
    lookup.setEnabled(true);
    if (allFlag)
        allFlag->clear();
}

bool isInside(const QWidget* w, const QWidget* box)
{
    return w && (w == box || box->isAncestorOf(w));
}

} // namespace

TfrmFiltroTeste::TfrmFiltroTeste(QWidget* parent) : TfrmFiltroPadrao(parent)
{
    buildLayout();
    bindHandlers();
}

TfrmFiltroTeste::~TfrmFiltroTeste()
{
    // Focus moves while the dialog's children are torn down; this object is no longer whole then.
    disconnect(m_focusWatch);
}

void TfrmFiltroTeste::bindHandlers()
{
    rbtTCandidato->OnClick = [this](QObject* s) { rbtTCandidatoClick(s); };
    rbtCandidato->OnClick = [this](QObject* s) { rbtCandidatoClick(s); };
    rbtTTeste->OnClick = [this](QObject* s) { rbtTTesteClick(s); };
    rbtTeste->OnClick = [this](QObject* s) { rbtTesteClick(s); };
    rbtTSituacao->OnClick = [this](QObject* s) { rbtTSituacaoClick(s); };
    rbtSituacao->OnClick = [this](QObject* s) { rbtSituacaoClick(s); };

    btnCandidato->OnClick = [this](QObject* s) { btnCandidatoClick(s); };
    btnTeste->OnClick = [this](QObject* s) { btnTesteClick(s); };
    btnSituacao->OnClick = [this](QObject* s) { btnSituacaoClick(s); };

    depIni->OnExit = [this](fw::TDateEditPlus& s) { depIniExit(&s); };
    depFim->OnExit = [this](fw::TDateEditPlus& s) { depFimExit(&s); };
    // A group box has no exit event of its own: the focus moving from inside it to another control
    // of this dialog is its exit.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget* old, QWidget* now) { watchPeriodBoxFocus(old, now); });
}

// ---- life cycle ----

void TfrmFiltroTeste::FormCreate()
{
    TfrmFiltroPadrao::FormCreate();
    Filtro = TFILTRO{};
    Filtro.Candidato = {true, {}};
    Filtro.Teste = {true, {}};
    Filtro.Situacao = {true, {}};
    Filtro.Periodo = {{}, {}};
}

void TfrmFiltroTeste::FormActivate()
{
    TfrmFiltroPadrao::FormActivate();
    // The last confirmation comes back in this order: an all-button selected in the test or
    // situation group empties its list before the saved lists are put back, and the candidate
    // group comes last so that its own click sees the restored lists.
    repaint();
    (Filtro.Teste.boTodos ? rbtTTeste : rbtTeste)->setChecked(true);
    (Filtro.Situacao.boTodos ? rbtTSituacao : rbtSituacao)->setChecked(true);
    depIni->setText(Filtro.Periodo.stInicio);
    depFim->setText(Filtro.Periodo.stFim);
    stCandidato = Filtro.Candidato.stLista;
    stTeste = Filtro.Teste.stLista;
    stSituacao = Filtro.Situacao.stLista;
    (Filtro.Candidato.boTodos ? rbtTCandidato : rbtCandidato)->setChecked(true);
    // Each opening starts at the first criterion, so that Enter confirms at once.
    (rbtTCandidato->isChecked() ? rbtTCandidato : rbtCandidato)->setFocus();
}

void TfrmFiltroTeste::FormClose(fw::CloseAction& action)
{
    TfrmFiltroPadrao::FormClose(action);
    // The dialog, its controls and the unit state stay for the next opening.
    action = fw::CloseAction::Hide;
}

// ---- radio buttons ----

void TfrmFiltroTeste::rbtTCandidatoClick(QObject*)
{
    takeAll(*btnCandidato, stCandidato, &stTCandidato);
}

void TfrmFiltroTeste::rbtCandidatoClick(QObject*)
{
    takeChosen(*btnCandidato, &stTCandidato);
}

void TfrmFiltroTeste::rbtTTesteClick(QObject*)
{
    takeAll(*btnTeste, stTeste);
}

void TfrmFiltroTeste::rbtTesteClick(QObject*)
{
    takeChosen(*btnTeste);
}

void TfrmFiltroTeste::rbtTSituacaoClick(QObject*)
{
    takeAll(*btnSituacao, stSituacao, &stTSituacao);
}

void TfrmFiltroTeste::rbtSituacaoClick(QObject*)
{
    takeChosen(*btnSituacao, &stTSituacao);
}

// ---- lookups ----

void TfrmFiltroTeste::btnCandidatoClick(QObject*)
{
    fw::CursorScope cursor(fw::CursorKind::SqlWait);
    BusyStep busy;
    Vd_Teste();
    Vd_Situacao();
    Vd_Periodo();
    if (rbtTeste->Checked() || rbtSituacao->Checked() || stTDtTeste.isEmpty()) {
        // The candidates the server finds for the company, tests and situations; the period is
        // never sent here.
        dtsCandidato->setDataSet(cdsAuxFiltro);
        takeAllButtons();
        service::GetAuxFiltroLookup(netAvaliacao(), stCdEmpresa, stTeste, stSituacao, stTSituacao,
                                    *cdsAuxFiltro);
    } else {
        dtsCandidato->setDataSet(&qryCandidato->Query());
        qryCandidato->Close();
        qryCandidato->Open();
    }
    busy.stop();
    fw::PesquisaLista(*dtsCandidato, QStringLiteral("CDCAND"), msgPadrao->Msg(QStringLiteral("Cand")), false,
                      stCandidato);
}

void TfrmFiltroTeste::btnTesteClick(QObject*)
{
    pickForCandidates(*qryTeste, *dtsTeste, QStringLiteral("CDTESTE"), msgPadrao->Msg(QStringLiteral("Test")),
                      stTeste);
}

void TfrmFiltroTeste::btnSituacaoClick(QObject*)
{
    pickForCandidates(*qrySituacao, *dtsSituacao, QStringLiteral("CDSITUCAND"),
                      msgPadrao->Msg(QStringLiteral("Situ")), stSituacao,
                      msgPadrao->Msg(QStringLiteral("bu_situ")));
}

void TfrmFiltroTeste::pickForCandidates(fw::TADOIBQuery& query, qrv::core::DataSource& source,
                                        const QString& key, const QString& title, QString& list,
                                        const QString& busyCaption)
{
    fw::CursorScope cursor(fw::CursorKind::SqlWait);
    {
        BusyStep busy(busyCaption);
        query.Close();
        query.Open();
    }
    if (fw::PesquisaLista(source, key, title, false, list))
        rbtTCandidato->setChecked(true);
}

void TfrmFiltroTeste::takeAllButtons()
{
    if (rbtTCandidato->Checked())
        stTCandidato = kTodos;
    if (rbtTTeste->Checked())
        stTeste.clear();
    if (rbtTSituacao->Checked())
        stTSituacao = kTodos;
    stCdEmpresa = fw::EmprProc();
}

// ---- leaving the period ----

void TfrmFiltroTeste::depIniExit(QObject*)
{
    depIni->CheckValidDate();
}

void TfrmFiltroTeste::depFimExit(QObject*)
{
    depFim->CheckValidDate();
}

void TfrmFiltroTeste::grbPeriodoExit(QObject*)
{
    Vd_Periodo();
}

void TfrmFiltroTeste::watchPeriodBoxFocus(QWidget* old, QWidget* now)
{
    // Only a move to another control of this dialog leaves the box: the focus going to a message
    // box or a lookup window, or the dialog being hidden, is no exit.
    if (m_inPeriodExit || !isVisible() || !isInside(old, grbPeriodo) || !now || now->window() != this)
        return;
    // The date edit's own check may already have put the focus back into the box.
    if (isInside(QApplication::focusWidget(), grbPeriodo))
        return;
    m_inPeriodExit = true;
    fw::guard([this] { grbPeriodoExit(grbPeriodo); });
    m_inPeriodExit = false;
}

// ---- checks ----

void TfrmFiltroTeste::Vd_Candidato()
{
    if (rbtCandidato->Checked() && fw::EmptyString(stCandidato))
        failFocusing(msgPadrao->Msg(QStringLiteral("Cand_Inf")), rbtCandidato);
}

void TfrmFiltroTeste::Vd_Teste()
{
    if (rbtTeste->Checked() && fw::EmptyString(stTeste))
        failFocusing(msgPadrao->Msg(QStringLiteral("Teste_Inf")), rbtTeste);
}

void TfrmFiltroTeste::Vd_Situacao()
{
    if (rbtSituacao->Checked() && fw::EmptyString(stSituacao))
        failFocusing(msgPadrao->Msg(QStringLiteral("Situ_Inf")), rbtSituacao);
}

void TfrmFiltroTeste::Vd_Periodo()
{
    const bool iniBlank = fw::EmptyString(depIni->text());
    const bool fimBlank = fw::EmptyString(depFim->text());
    if (iniBlank && fimBlank) {
        stTDtTeste = kTodos;
        return;
    }
    // A period is entered: the flag is empty whether the period passes or not.
    stTDtTeste.clear();
    auto fail = [](fw::TDateEditPlus* edit, const QString& text) {
        edit->setFocus();
        fw::MensErro(text, true);
        throw fw::Abort(); // MensErro with stop true never returns
    };
    if (iniBlank)
        fail(depIni, msgPadrao->Msg(QStringLiteral("DtIni_Inf")));
    if (fimBlank)
        fail(depFim, msgPadrao->Msg(QStringLiteral("DtFim_Inf")));
    // A date still partly typed or impossible can reach here when the confirm button is clicked
    // without leaving the box; it is refused like the box refuses it on leaving.
    for (fw::TDateEditPlus* edit : {depIni, depFim}) {
        try {
            edit->CheckValidDate();
        } catch (const qrv::core::Error& e) {
            fail(edit, e.text());
        }
    }
    if (depFim->GetDate() < depIni->GetDate())
        fail(depFim, msgPadrao->Msg(QStringLiteral("Per_Inv")));
}

// ---- building the filter ----

void TfrmFiltroTeste::AplicaFiltro()
{
    const bool serverNarrows = rbtTeste->Checked() || rbtSituacao->Checked() || stTDtTeste.isEmpty();
    if (serverNarrows) {
        service::GetAuxFiltro(netAvaliacao(), stCdEmpresa, stCandidato, stTeste, stDtIni, stDtFim, stTDtTeste,
                              stSituacao, stTSituacao, *cdsAuxFiltro);
        // From here the candidate restriction is carried by stFiltro alone.
        stFiltro.clear();
        stTCandidato.clear();
        const int rows = cdsAuxFiltro->recordCount();
        const int code = cdsAuxFiltro->fieldByName(QStringLiteral("CDCAND")).index();
        QString filter;
        filter.reserve(rows * 8);
        for (int row = 1; row <= rows; ++row) {
            filter += QLatin1Char('_');
            filter += cdsAuxFiltro->valueAt(row, code).toString();
        }
        stFiltro = filter;
    } else if (!fw::EmptyString(stCandidato)) {
        stFiltro = stCandidato;
    }
    // Otherwise nothing restricts the candidates and stFiltro keeps its value.
}

// ---- confirmation ----

void TfrmFiltroTeste::sbtConfirmaClick(QObject*)
{
    Vd_Periodo();
    Vd_Candidato();
    Vd_Teste();
    Vd_Situacao();

    takeAllButtons();

    const bool iniBlank = fw::EmptyString(depIni->text());
    const bool fimBlank = fw::EmptyString(depFim->text());
    if (!iniBlank)
        stDtIni = qrv::core::dates::formatDdMmYyyy(depIni->GetDate());
    if (!fimBlank)
        stDtFim = qrv::core::dates::formatDdMmYyyy(depFim->GetDate());
    if (iniBlank && fimBlank) {
        // A period the user cleared is gone: it is neither restored at the next opening nor saved
        // with the options.
        stDtIni.clear();
        stDtFim.clear();
    }

    {
        BusyStep busy;
        AplicaFiltro();
        loadEvaluationScreen();
    }
    showCandidatePage();
    recordConfirmation();
    closeWithResult(fw::ModalResult::Ok);
}

void TfrmFiltroTeste::loadEvaluationScreen()
{
    TfrmAvaliacao& screen = evaluationScreen();
    fw::TNetConnection& net = *screen.netAvaliacao;
    service::GetCandidato(net, stFiltro, stCdEmpresa, stTCandidato, *screen.cdsCandidato);
    // The details of the current candidate: the first of the new list, or an empty code when the
    // list is empty.
    service::GetDetalhesCandidato(net, stCdEmpresa, screen.cdsCandidatoCDCAND->asString(), *screen.cdsTeste,
                                  *screen.cdsAvaliacao, *screen.cdsSituCand);
}

void TfrmFiltroTeste::showCandidatePage()
{
    TfrmAvaliacao& screen = evaluationScreen();
    if (screen.pgcPadrao->activePage() != screen.tshPadrao)
        screen.pgcPadrao->setActivePage(screen.tshPadrao);
    if (screen.tshPadrao->isEnabled())
        screen.dbgPadrao->setFocus();
    screen.dtsPadraoStateChange(screen.dtsPadrao);
    screen.pgcPadraoChange(screen.pgcPadrao);
}

void TfrmFiltroTeste::recordConfirmation()
{
    Filtro.Candidato = {rbtTCandidato->Checked(), stCandidato};
    Filtro.Teste = {rbtTTeste->Checked(), stTeste};
    Filtro.Situacao = {rbtTSituacao->Checked(), stSituacao};
    Filtro.Periodo = {stDtIni, stDtFim};
}

// ---- options ----

void TfrmFiltroTeste::btfSaveOpcClick(QObject* sender)
{
    // From the unit state, not the controls: dates typed since the last confirmation are not saved.
    fw::TOptionList& opcoes = Opcoes();
    opcoes.setValues(QStringLiteral("stCandidato"), stCandidato);
    opcoes.setValues(QStringLiteral("stTeste"), stTeste);
    opcoes.setValues(QStringLiteral("stSituacao"), stSituacao);
    opcoes.setValues(QStringLiteral("stDtFim"), stDtFim);
    opcoes.setValues(QStringLiteral("stDtIni"), stDtIni);
    TfrmFiltroPadrao::btfSaveOpcClick(sender);
}

void TfrmFiltroTeste::btfLoadOpcClick(QObject* sender)
{
    TfrmFiltroPadrao::btfLoadOpcClick(sender);
    const fw::TOptionList& opcoes = Opcoes();
    stCandidato = opcoes.values(QStringLiteral("stCandidato"));
    stTeste = opcoes.values(QStringLiteral("stTeste"));
    stSituacao = opcoes.values(QStringLiteral("stSituacao"));
    stDtFim = opcoes.values(QStringLiteral("stDtFim"));
    stDtIni = opcoes.values(QStringLiteral("stDtIni"));
    if (!fw::EmptyString(stCandidato))
        rbtCandidato->setChecked(true);
}

// ---- the evaluation screen ----

TfrmAvaliacao& TfrmFiltroTeste::evaluationScreen() const
{
    // Only the evaluation screen opens this dialog, so it exists whenever the dialog is in use.
    if (!Cli_QRV00300::frmAvaliacao)
        throw qrv::core::Error(QStringLiteral("A tela de avaliação não está aberta."));
    return *Cli_QRV00300::frmAvaliacao;
}

fw::TNetConnection& TfrmFiltroTeste::netAvaliacao() const
{
    return *evaluationScreen().netAvaliacao;
}
