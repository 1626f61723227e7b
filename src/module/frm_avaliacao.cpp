// Life cycle, candidate browsing, pages, and command availability and dispatch of the evaluation
// screen. Every command acts on the list of the page in view.
#include "frm_avaliacao.h"

#include <utility>

#include "avaliacao_service.h"
#include "cli_qrv00300.h"
#include "cli_qrv00301.h"
#include "frm_filtro_teste.h"

#include "framework/connection/net_connection.h"
#include "framework/connection/session.h"
#include "framework/dialogs/lookup.h"
#include "framework/services.h"
#include "framework/services/messages.h"
#include "framework/services/status_outcome.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_count_label.h"
#include "framework/widgets/db_edit.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_navigator.h"
#include "framework/widgets/grid_layout_memory.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QScopedValueRollback>

using qrv::core::ClientDataSet;
using qrv::core::DataSetState;
using qrv::core::DataSource;
using qrv::fw::GridColumn;
using qrv::fw::MsgButtons;
using qrv::fw::MsgType;
using qrv::fw::TTabSheet;
namespace service = qrv::module::service;

namespace {

bool holdsRecord(const ClientDataSet* ds)
{
    return ds && ds->active() && !ds->isEmpty();
}

// Editing state of a detail list, as the availability tables read it.
enum class ListState { Empty, Records, Edit, Insert };

ListState listState(const ClientDataSet& ds)
{
    switch (ds.state()) {
    case DataSetState::Edit:
        return ListState::Edit;
    case DataSetState::Insert:
        return ListState::Insert;
    default:
        return holdsRecord(&ds) ? ListState::Records : ListState::Empty;
    }
}

bool confirmed(const qrv::fw::TMessages& messages, const char* key)
{
    return messages.ShowMsg(QString::fromLatin1(key), MsgType::Confirmation, MsgButtons::YesNo, 0) ==
           qrv::fw::ModalResult::Yes;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

void TfrmAvaliacao::FormCreate()
{
    TfrmPadraoGrid::FormCreate();
    placeWindow();
    rememberGridLayouts();
    netAvaliacao->setConnected(true);
    pgcPadrao->setActivePage(tshPadrao);
    const bool candidates = holdsRecord(cdsCandidato);
    tshPadrao->setEnabled(candidates);
    tshTeste->setEnabled(candidates);
    tshAvaliacao->setEnabled(candidates);
    copyPagesToMenu();
    mnuVerificar->setEnabled(sbtVerificar->isEnabled());
    mnuProcurar->setEnabled(sbtProcurar->isEnabled());
    mnuIncluir->setEnabled(sbtIncluir->isEnabled());
    mnuAlterar->setEnabled(sbtAlterar->isEnabled());
    mnuExcluir->setEnabled(sbtExcluir->isEnabled());
    mnuCancelar->setEnabled(sbtCancelar->isEnabled());
    mnuConfirmar->setEnabled(sbtConfirmar->isEnabled());
    mnuFiltrar->setEnabled(sbtFiltrar->isEnabled());
}

void TfrmAvaliacao::FormDestroy()
{
    TfrmPadraoGrid::FormDestroy();
    saveGridLayouts();
    netAvaliacao->setConnected(false);
}

void TfrmAvaliacao::FormClose(qrv::fw::CloseAction& /*action*/)
{
    saveGridLayouts();
}

void TfrmAvaliacao::rememberGridLayouts()
{
    // The screen's place and size stay the layout's; each grid's widths and sort are the operator's.
    for (qrv::fw::DBGrid* grid : {dbgPadrao, dbgTeste, dbgAvaliacao})
        (new qrv::fw::GridLayoutMemory(*grid, QStringLiteral("QRV00300/") + grid->objectName()))->restore();
}

void TfrmAvaliacao::saveGridLayouts()
{
    for (qrv::fw::DBGrid* grid : {dbgPadrao, dbgTeste, dbgAvaliacao})
        if (auto* memory = grid->findChild<qrv::fw::GridLayoutMemory*>(QString(), Qt::FindDirectChildrenOnly))
            memory->save();
}

void TfrmAvaliacao::netAvaliacaoBeforeConnect(qrv::fw::TNetConnection& sender)
{
    sender.Host = qrv::fw::WebURL();
    sender.Port = qrv::fw::WebPort();
}

QStringList TfrmAvaliacao::FormPendingWork() const
{
    QStringList work;
    if (cdsTeste->isEditing())
        work << QStringLiteral("resultado de teste em digitação");
    if (cdsAvaliacao->isEditing())
        work << QStringLiteral("avaliação em digitação");
    if (const int n = cdsTeste->changeCount())
        work << QStringLiteral("alterações de testes não enviadas: %1").arg(n);
    if (const int n = cdsAvaliacao->changeCount())
        work << QStringLiteral("alterações de avaliações não enviadas: %1").arg(n);
    if (work.isEmpty()) // asked before every move: nothing more to make
        return work;
    const QString candidate = QStringLiteral("candidato %1, ").arg(cdsCandidatoCDCAND->asString());
    for (QString& line : work)
        line.prepend(candidate);
    return work;
}

void TfrmAvaliacao::FormCloseQuery(bool& canClose)
{
    if (FormPendingWork().isEmpty())
        return;
    Show();           // the question is about this window: let the user see it
    canClose = false; // a store that fails on the way keeps the window, its error shown
    canClose = settleTypedWork(WorkQuestion::Close);
}

// The question closing and refreshing ask before they would lose typed or unsent work. Going back
// is the answer that loses nothing, so it is the default and Esc's; storing that fails (a check, a
// refusal) says why and keeps the window as it was.
bool TfrmAvaliacao::settleTypedWork(WorkQuestion question)
{
    const QStringList work = FormPendingWork();
    if (work.isEmpty())
        return true;
    const bool closing = question == WorkQuestion::Close;
    // What the answer goes on to do, as the question and its buttons say it.
    const QString then = closing                             ? QStringLiteral("fechar")
                         : question == WorkQuestion::Refresh ? QStringLiteral("atualizar")
                                                             : QStringLiteral("mudar de candidato");
    const QString thenShort = question == WorkQuestion::Move ? QStringLiteral("mudar") : then;
    QString text = QStringLiteral("Há trabalho não gravado:\n");
    for (const QString& line : work)
        text += QStringLiteral("\n• ") + line;
    text += QStringLiteral("\n\nDeseja gravá-lo antes de %1?").arg(then);
    const std::vector<qrv::fw::MsgChoice> choices = {
        {QStringLiteral("&Gravar e %1").arg(thenShort), qrv::fw::ModalResult::Yes},
        {QStringLiteral("&Descartar e %1").arg(thenShort), qrv::fw::ModalResult::No},
        {QStringLiteral("&Voltar"), qrv::fw::ModalResult::Cancel},
    };
    switch (qrv::fw::askChoice(text, choices, qrv::fw::ModalResult::Cancel)) {
    case qrv::fw::ModalResult::Yes:
        storeTypedWork();
        return FormPendingWork().isEmpty();
    case qrv::fw::ModalResult::No:
        // A refresh, and the next candidate's details, replace those lists themselves.
        if (closing)
            discardTypedWork();
        return true;
    default:
        return false;
    }
}

void TfrmAvaliacao::storeTypedWork()
{
    // The row being typed is stored as Confirmar stores it (its checks, then the sending); what
    // the server refused before goes out again.
    if (cdsTeste->isEditing())
        cdsTeste->post();
    if (cdsAvaliacao->isEditing())
        cdsAvaliacao->post();
    qrv::fw::BusyScope busy;
    if (cdsTeste->changeCount() > 0)
        sendChangeSet(*cdsTeste);
    if (cdsAvaliacao->changeCount() > 0)
        sendChangeSet(*cdsAvaliacao);
}

void TfrmAvaliacao::discardTypedWork()
{
    cdsTeste->cancel();
    cdsAvaliacao->cancel();
    dbeSituCand->setText(cdsSituCandNMSITUCAND->asString());
    Cli_QRV00300::boTestMod = false;
    // Unsent changes are dropped by taking the server's rows again.
    const QString code = cdsCandidatoCDCAND->asString();
    if (cdsTeste->changeCount() > 0)
        service::GetTeste(*netAvaliacao, Cli_QRV00301::stCdEmpresa, code, *cdsTeste);
    if (cdsAvaliacao->changeCount() > 0)
        service::GetAvaliacao(*netAvaliacao, Cli_QRV00301::stCdEmpresa, code, *cdsAvaliacao);
}

void TfrmAvaliacao::placeWindow()
{
    // 739 x 458 at 257, 211 is the window as the user sees it, frame included.
    const QRect frameRect(scaled(257), scaled(211), scaled(739), scaled(458));
    if (QMdiSubWindow* sub = subWindow())
        sub->setGeometry(frameRect);
    else
        move(frameRect.topLeft());
}

// ---------------------------------------------------------------------------------------------
// Browsing and pages

TTabSheet* TfrmAvaliacao::activePage() const
{
    return pgcPadrao->activePage();
}

// The next candidate's details replace the lists of this one: what is typed or unsent in them is
// settled first, and "Voltar" keeps this candidate current.
void TfrmAvaliacao::cdsCandidatoBeforeScroll(ClientDataSet& /*dataSet*/)
{
    if (!settleTypedWork(WorkQuestion::Move))
        throw qrv::fw::Abort();
}

void TfrmAvaliacao::cdsCandidatoAfterScroll(ClientDataSet& /*dataSet*/)
{
    QString& company = Cli_QRV00301::stCdEmpresa;
    const QString code = cdsCandidatoCDCAND->asString();
    // A step to the next or previous candidate (the navigator, the arrow keys) sends for the ones
    // after it in the same direction; a load or a jump sends for nothing more.
    const int recNo = cdsCandidato->recNo();
    const int step = m_lastRecNo > 0 ? recNo - m_lastRecNo : 0;
    m_lastRecNo = recNo;
    std::vector<qrv::rpc::CallOutcome> details =
        service::FetchDetalhes(*netAvaliacao, company, code, &m_detailPrefetch);
    // Sent before this candidate's lists load and paint: the server works on it meanwhile.
    if (step == 1 || step == -1)
        for (int ahead = 1; ahead <= DetailPrefetch::kAhead; ++ahead)
            prefetchNeighbour(recNo + ahead * step);
    service::LoadDetalhes(std::move(details), *cdsTeste, *cdsAvaliacao, *cdsSituCand);

    // A candidate without test results has no evaluations page.
    tshAvaliacao->setEnabled(holdsRecord(cdsTeste));
    mnuAvaliacao->setEnabled(tshAvaliacao->pageEnabled());
    if (!tshAvaliacao->pageEnabled() && activePage() == tshAvaliacao) {
        pgcPadrao->setActivePage(tshPadrao);
        pgcPadraoChange(pgcPadrao);
        dbgPadrao->setFocus();
    }
}

void TfrmAvaliacao::prefetchNeighbour(int recNo)
{
    if (recNo < 1 || recNo > cdsCandidato->recordCount())
        return;
    const QString code = cdsCandidato->valueAt(recNo, cdsCandidatoCDCAND->index()).toString();
    m_detailPrefetch.start(*netAvaliacao, Cli_QRV00301::stCdEmpresa, code);
}

void TfrmAvaliacao::reloadCandidatesAt(int recNo)
{
    // The new list opens on its first candidate. Loading that one's details on the way would cost
    // a round trip and, when it has no test result, would throw the user off the evaluation page
    // they are working on; so only the candidate returned to gets its details.
    // The return is to the same candidate: nothing of its work is left behind, nothing to ask.
    auto beforeScroll = std::exchange(cdsCandidato->BeforeScroll, nullptr);
    auto afterScroll = std::exchange(cdsCandidato->AfterScroll, nullptr);
    try {
        service::GetCandidato(*netAvaliacao, Cli_QRV00301::stFiltro, Cli_QRV00301::stCdEmpresa,
                              Cli_QRV00301::stTCandidato, *cdsCandidato);
        cdsCandidato->setRecNo(recNo);
    } catch (...) {
        cdsCandidato->BeforeScroll = std::move(beforeScroll);
        cdsCandidato->AfterScroll = std::move(afterScroll);
        throw;
    }
    cdsCandidato->BeforeScroll = std::move(beforeScroll);
    cdsCandidato->AfterScroll = std::move(afterScroll);
    if (!cdsCandidato->isEmpty())
        cdsCandidatoAfterScroll(*cdsCandidato);
}

void TfrmAvaliacao::pgcPadraoChange(QObject* /*sender*/)
{
    TTabSheet* page = activePage();
    mnuCandidato->setChecked(page == tshPadrao);
    mnuTeste->setChecked(page == tshTeste);
    mnuAvaliacao->setChecked(page == tshAvaliacao);
    if (page == tshTeste)
        dtsTesteStateChange(dtsTeste);
    else if (page == tshAvaliacao)
        dtsAvaliacaoStateChange(dtsAvaliacao);
    else
        dtsPadraoStateChange(dtsPadrao);
    showListCount();
}

void TfrmAvaliacao::showPage(TTabSheet* page)
{
    if (!page->pageEnabled()) {
        // A checkable entry toggles itself when triggered; it keeps the mark of the page in view.
        mnuCandidato->setChecked(activePage() == tshPadrao);
        mnuTeste->setChecked(activePage() == tshTeste);
        mnuAvaliacao->setChecked(activePage() == tshAvaliacao);
        return;
    }
    pgcPadrao->setActivePage(page);
    pgcPadraoChange(pgcPadrao);
}

void TfrmAvaliacao::mnuCandidatoClick(QObject* /*sender*/)
{
    showPage(tshPadrao);
}

void TfrmAvaliacao::mnuTesteClick(QObject* /*sender*/)
{
    showPage(tshTeste);
}

void TfrmAvaliacao::mnuAvaliacaoClick(QObject* /*sender*/)
{
    showPage(tshAvaliacao);
}

void TfrmAvaliacao::sbtFiltrarClick(QObject* /*sender*/)
{
    Cli_QRV00301::CriaFiltro();
}

void TfrmAvaliacao::mnuFiltrarClick(QObject* /*sender*/)
{
    sbtFiltrar->click();
}

void TfrmAvaliacao::refreshDiscarding()
{
    const QScopedValueRollback noQuestion(m_refreshAsks, false);
    sbtVerificar->click();
}

bool TfrmAvaliacao::refreshWouldDiscard() const
{
    // The candidate page's refresh reloads every detail list; a detail page's only its own.
    TTabSheet* page = activePage();
    const bool tests = page != tshAvaliacao && cdsTeste->changeCount() > 0;
    const bool evaluations = page != tshTeste && cdsAvaliacao->changeCount() > 0;
    return tests || evaluations;
}

void TfrmAvaliacao::sbtVerificarClick(QObject* /*sender*/)
{
    using namespace Cli_QRV00301;
    if (m_refreshAsks && refreshWouldDiscard() && !settleTypedWork(WorkQuestion::Refresh))
        return;
    TTabSheet* page = activePage();
    // Before the filter dialog has ever been opened there is no filter to apply.
    if (page == tshPadrao && !frmFiltroTeste)
        return;
    qrv::fw::StatusOutcome outcome({}, QStringLiteral("Não foi possível atualizar a lista."));
    if (page == tshPadrao) {
        frmFiltroTeste->AplicaFiltro();
        service::GetCandidato(*netAvaliacao, stFiltro, stCdEmpresa, stTCandidato, *cdsCandidato);
    } else if (page == tshAvaliacao) {
        service::GetAvaliacao(*netAvaliacao, stCdEmpresa, cdsCandidatoCDCAND->asString(), *cdsAvaliacao);
    } else {
        service::GetTeste(*netAvaliacao, stCdEmpresa, cdsCandidatoCDCAND->asString(), *cdsTeste);
    }
    outcome.setDone(QStringLiteral("Lista atualizada: %1.").arg(lblContagem->text()));
}

void TfrmAvaliacao::sbtProcurarClick(QObject* sender)
{
    TTabSheet* page = activePage();
    if (page == tshPadrao)
        TfrmPadraoGrid::sbtProcurarClick(sender);
    else if (page == tshTeste)
        qrv::fw::Procura(*dtsTeste->dataSet());
    else
        qrv::fw::Procura(*dtsAvaliacao->dataSet());
}

// ---------------------------------------------------------------------------------------------
// Command availability

void TfrmAvaliacao::copyPagesToMenu()
{
    mnuCandidato->setEnabled(tshPadrao->pageEnabled());
    mnuTeste->setEnabled(tshTeste->pageEnabled());
    mnuAvaliacao->setEnabled(tshAvaliacao->pageEnabled());
}

void TfrmAvaliacao::dtsPadraoStateChange(DataSource* sender)
{
    TfrmPadraoGrid::dtsPadraoStateChange(sender);
    const bool candidates = holdsRecord(cdsCandidato);
    if (activePage() == tshPadrao) {
        sbtIncluir->setEnabled(false);
        sbtAlterar->setEnabled(false);
        sbtExcluir->setEnabled(false);
        mnuIncluir->setEnabled(false);
        mnuAlterar->setEnabled(false);
        mnuExcluir->setEnabled(false);
        tshTeste->setEnabled(candidates);
        tshAvaliacao->setEnabled(candidates && holdsRecord(cdsTeste));
        mnuTeste->setEnabled(tshTeste->pageEnabled());
        mnuAvaliacao->setEnabled(tshAvaliacao->pageEnabled());
    }
    tshPadrao->setEnabled(candidates);
    mnuCandidato->setEnabled(tshPadrao->pageEnabled());
}

void TfrmAvaliacao::setDetailCommands(bool browsing, bool records)
{
    sbtIncluir->setEnabled(browsing);
    sbtAlterar->setEnabled(records);
    sbtExcluir->setEnabled(records);
    sbtProcurar->setEnabled(records);
    sbtVerificar->setEnabled(records);
    sbtConfirmar->setEnabled(!browsing);
    sbtCancelar->setEnabled(!browsing);
    sbtFiltrar->setEnabled(browsing);
    dbnPadrao->setEnabled(browsing);
    copyCommandsToMenu();
    mnuFiltrar->setEnabled(sbtFiltrar->isEnabled());
}

void TfrmAvaliacao::dtsTesteStateChange(DataSource* /*sender*/)
{
    if (activePage() != tshTeste)
        return;
    const ListState state = listState(*cdsTeste);
    const bool browsing = state == ListState::Empty || state == ListState::Records;
    setDetailCommands(browsing, state == ListState::Records);

    // The code of a stored test result cannot change: it is typed or looked up in a new row only.
    const int codeColumn = dbgTeste->columnIndexOfField(QStringLiteral("CDTESTE"));
    if (codeColumn >= 0) {
        GridColumn& code = dbgTeste->column(codeColumn);
        const bool inserting = state == ListState::Insert;
        code.setReadOnly(!inserting);
        code.setButtonStyle(inserting ? GridColumn::ButtonStyle::Ellipsis : GridColumn::ButtonStyle::None);
    }

    const bool candidates = holdsRecord(cdsCandidato);
    tshPadrao->setEnabled(browsing);
    tshTeste->setEnabled(candidates);
    tshAvaliacao->setEnabled(state == ListState::Records && candidates);
    copyPagesToMenu();
}

void TfrmAvaliacao::dtsAvaliacaoStateChange(DataSource* /*sender*/)
{
    if (activePage() != tshAvaliacao)
        return;
    const ListState state = listState(*cdsAvaliacao);
    const bool browsing = state == ListState::Empty || state == ListState::Records;
    setDetailCommands(browsing, state == ListState::Records);
    tshPadrao->setEnabled(browsing);
    tshTeste->setEnabled(browsing);
    copyPagesToMenu();
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void TfrmAvaliacao::sbtIncluirClick(QObject* /*sender*/)
{
    if (activePage() == tshTeste)
        cdsTeste->insert();
    else if (activePage() == tshAvaliacao)
        cdsAvaliacao->insert();
}

void TfrmAvaliacao::sbtAlterarClick(QObject* /*sender*/)
{
    if (activePage() == tshTeste) {
        cdsTeste->edit();
        dbgTeste->focusField(QStringLiteral("DTTESTCAND"));
    } else if (activePage() == tshAvaliacao) {
        cdsAvaliacao->edit();
    }
}

void TfrmAvaliacao::sbtExcluirClick(QObject* /*sender*/)
{
    if (activePage() == tshTeste) {
        if (confirmed(*msgConfirma, "Excl"))
            cdsTeste->deleteRecord();
    } else if (activePage() == tshAvaliacao) {
        if (confirmed(*msgConfirma, "Excl"))
            cdsAvaliacao->deleteRecord();
    }
}

void TfrmAvaliacao::sbtConfirmarClick(QObject* /*sender*/)
{
    if (activePage() == tshTeste)
        cdsTeste->post();
    else if (activePage() == tshAvaliacao)
        cdsAvaliacao->post();
}

void TfrmAvaliacao::sbtCancelarClick(QObject* /*sender*/)
{
    if (activePage() == tshTeste) {
        if (!confirmed(*msgConfirma, "Canc"))
            return;
        cdsTeste->cancel();
    } else if (activePage() == tshAvaliacao) {
        if (!confirmed(*msgConfirma, "Canc"))
            return;
        cdsAvaliacao->cancel();
        // The situation lookup writes the chosen name straight into the edit; show the stored one
        // again and drop the choice, so that it is not sent with a later store.
        dbeSituCand->setText(cdsSituCandNMSITUCAND->asString());
        Cli_QRV00300::boTestMod = false;
    }
    dtsTesteStateChange(dtsTeste);
    refreshDiscarding(); // the user has just said to cancel
    dtsTesteStateChange(dtsTeste);
}
