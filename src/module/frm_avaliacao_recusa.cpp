// TfrmAvaliacao: a change the server refused stays in its list, drawn apart; this says what
// happened and what to do, over the row (its hint) and in the status bar at the moment it happens.
#include "frm_avaliacao.h"
#include "unsent_changes.h"

#include "avaliacao_service.h"

#include "core/client_data_set.h"
#include "core/errors.h"
#include "framework/services/status_message.h"
#include "framework/services/status_outcome.h"
#include "framework/widgets/db_grid.h"

using qrv::core::ClientDataSet;
namespace service = qrv::module::service;
namespace unsent = qrv::module::unsent;

namespace {

QString textOf(const std::exception& e)
{
    if (const auto* err = dynamic_cast<const qrv::core::Error*>(&e))
        return err->text();
    return QString::fromUtf8(e.what());
}

} // namespace

bool TfrmAvaliacao::sendChangeSet(ClientDataSet& dataSet, qrv::fw::StatusOutcome* outcome)
{
    try {
        const bool sent = &dataSet == cdsTeste ? service::SetTestCand(*netAvaliacao, dataSet)
                                               : service::SetAvaliacao(*netAvaliacao, dataSet);
        m_refusals.remove(&dataSet);
        return sent;
    } catch (const std::exception& e) {
        noteRefusal(dataSet, textOf(e), outcome);
        throw;
    }
}

void TfrmAvaliacao::noteRefusal(const ClientDataSet& dataSet, const QString& reason,
                                qrv::fw::StatusOutcome* outcome)
{
    m_refusals.insert(&dataSet, reason);
    // The action's own outcome, when there is one, says it as it ends; else it is said now.
    if (outcome)
        outcome->setFailed(unsent::refusalNote(reason));
    else
        qrv::fw::showStatus(unsent::refusalNote(reason));
}

QString TfrmAvaliacao::unsentRowHint(const qrv::fw::DBGrid& grid, int recNo) const
{
    const ClientDataSet* ds = grid.dataSet();
    if (!ds || !unsent::isUnsentRow(*ds, recNo))
        return {};
    return unsent::refusalHint(m_refusals.value(ds));
}

void TfrmAvaliacao::bindRefusalHints()
{
    for (qrv::fw::DBGrid* grid : {dbgTeste, dbgAvaliacao})
        grid->OnCellHint = [this](qrv::fw::DBGrid& g, int recNo, int /*dataCol*/) {
            return unsentRowHint(g, recNo);
        };
}
