// Evaluations and the candidate's situation: typed dates, the duplicate-date check, sending each
// store and delete at once, the pending situation choice and the candidate list reloads.
#include "frm_avaliacao.h"
#include "row_editing.h"
#include "unsent_changes.h"

#include "avaliacao_service.h"
#include "cli_qrv00300.h"
#include "cli_qrv00301.h"

#include "core/client_data_set.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/field.h"
#include "framework/connection/adoib_query.h"
#include "framework/services.h"
#include "framework/services/status_outcome.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_edit.h"
#include "framework/widgets/db_grid.h"

#include <optional>

using qrv::core::ClientDataSet;
using qrv::core::Field;
namespace fw = qrv::fw;
namespace service = qrv::module::service;
namespace editing = qrv::module::editing;
namespace unsent = qrv::module::unsent;

namespace {

const QString kDtAval = QStringLiteral("DTAVALCAND");

// The database's report that rows of other tables depend on the record.
const QString kChildRowsCode = QStringLiteral("ORA-02292:");

QString errorText(const std::exception& e)
{
    if (const auto* err = dynamic_cast<const qrv::core::Error*>(&e))
        return err->text();
    return QString::fromUtf8(e.what());
}

} // namespace

// ---------------------------------------------------------------- typed dates

bool TfrmAvaliacao::Vd_Data(const QString& text)
{
    try {
        // Day, month and year by their places in dd/mm/yyyy; a short text counts as blank at its end.
        const QString day = text.mid(0, 2);
        const QString month = text.mid(3, 2);
        const QString year = text.mid(6, 4);
        const QString digits = (day.leftJustified(2) + month.leftJustified(2) + year).leftJustified(8);
        // Only the last two year positions may stay blank (a two-digit year).
        for (int i = 0; i < 6; ++i) {
            if (digits.at(i).isSpace())
                return true;
        }
        bool ok = false;
        const int d = day.toInt(&ok);
        if (!ok || d < 1 || d > 31)
            return true;
        const int m = month.toInt(&ok);
        if (!ok || m < 1 || m > 12)
            return true;
        const auto first =
            qrv::core::dates::parseShortDate(QStringLiteral("01/") + month + QLatin1Char('/') + year);
        if (!first)
            return true;
        const QDate last = fw::UltimoDiaMes(*first);
        return !last.isValid() || last.day() < d;
    } catch (...) {
        return true; // the check itself never fails: what it cannot read is invalid
    }
}

void TfrmAvaliacao::typedDateSetText(Field& sender, const QString& text)
{
    // A blank entry never clears a stored date; a refused one leaves the field as it was.
    if (fw::EmptyString(text))
        return;
    const auto date = Vd_Data(text) ? std::nullopt : qrv::core::dates::parseShortDate(text);
    if (!date)
        fw::MensErro(msgPadrao->Msg(QStringLiteral("Dt_Inv")));
    sender.setAsDateTime(QDateTime(*date, QTime(0, 0), Qt::UTC));
}

// ---------------------------------------------------------------- the date check

void TfrmAvaliacao::Vd_DtAval(bool required)
{
    try {
        if (cdsAvaliacaoDTAVALCAND->isNull()) {
            if (required)
                fw::MensErro(msgPadrao->Msg(QStringLiteral("DtAval_Inf")));
            return;
        }
        // Asked whenever the date is filled, even while browsing; judged only when it is new.
        service::GetVdDtAval(*netAvaliacao, Cli_QRV00301::stCdEmpresa, cdsCandidatoCDCAND->asString(),
                             qrv::core::dates::toOle(cdsAvaliacaoDTAVALCAND->asDateTime()), *cdsVdDtAval);
        if (!editing::changedInEdit(*cdsAvaliacao, *cdsAvaliacaoDTAVALCAND))
            return;
        if (!cdsVdDtAval->isEmpty())
            fw::MensErro(msgPadrao->Msg(QStringLiteral("dat_aval_cad")));
        // Later than the candidate's last evaluation (or the first one): the list's summary is stale.
        const QDateTime last = cdsCandidatoDTAVALCAND->asDateTime();
        if (!last.isValid() || last < cdsAvaliacaoDTAVALCAND->asDateTime())
            Cli_QRV00300::boAtual = true;
    } catch (...) {
        unsent::focusAfterFailure(*dbgAvaliacao, kDtAval);
        throw;
    }
}

void TfrmAvaliacao::dbgAvaliacaoColExit(fw::DBGrid& sender)
{
    const Field* field = sender.selectedField();
    if (field && field->fieldName() == kDtAval)
        Vd_DtAval(false);
}

// ---------------------------------------------------------------- store

void TfrmAvaliacao::cdsAvaliacaoBeforePost(ClientDataSet& /*dataSet*/)
{
    cdsAvaliacaoCDEMPRESA->setAsString(Cli_QRV00301::stCdEmpresa);
    cdsAvaliacaoCDCAND->setAsString(cdsCandidatoCDCAND->asString());
    Vd_DtAval(true);
}

void TfrmAvaliacao::cdsAvaliacaoAfterPost(ClientDataSet& dataSet)
{
    const fw::StatusOutcome outcome(QStringLiteral("Avaliação gravada."),
                                    QStringLiteral("Não foi possível gravar a avaliação."));
    std::optional<fw::BusyScope> busy(std::in_place);
    // Every failure is caught: the animation goes, the refresh replaces the refused change by the
    // server's rows, and the error goes on (a dependent-rows refusal in the screen's own words).
    const auto refreshAfterRefusal = [&] {
        busy.reset();
        try {
            sbtVerificar->click();
        } catch (...) {
            // The refresh could not run either (server unreachable): the change stays in the set,
            // drawn as unsent, and the store's own error is the one the user needs to see.
        }
    };
    try {
        const QString cdCand = cdsCandidatoCDCAND->asString();
        service::SetAvaliacao(*netAvaliacao, dataSet);
        if (Cli_QRV00300::boTestMod && qrySituacao->active() && !qrySituacao->IsEmpty() &&
            !qrySituacaoCDSITUCAND->asString().isEmpty()) {
            service::SetSituCand(*netAvaliacao, cdCand, Cli_QRV00301::stCdEmpresa,
                                 qrySituacaoCDSITUCAND->asString());
            Cli_QRV00300::boAtual = true;
            Cli_QRV00300::boTestMod = false;
        }
        if (Cli_QRV00300::boAtual) {
            Cli_QRV00300::Indice = cdsCandidato->recNo();
            const int evaluation = dataSet.recNo();
            reloadCandidatesAt(Cli_QRV00300::Indice);
            cdsAvaliacao->setRecNo(evaluation);
            Cli_QRV00300::boAtual = false;
        }
    } catch (const fw::Abort&) {
        refreshAfterRefusal();
        throw; // already shown
    } catch (const std::exception& e) {
        QString text = errorText(e);
        if (text.toUpper().contains(kChildRowsCode))
            text = msgPadrao->Msg(QStringLiteral("Reg_Filho"));
        refreshAfterRefusal();
        throw qrv::core::Error(text);
    }
}

void TfrmAvaliacao::cdsAvaliacaoAfterDelete(ClientDataSet& dataSet)
{
    // A refused delete goes on unchanged, with no refresh: the removal stays pending.
    const fw::StatusOutcome outcome(QStringLiteral("Avaliação excluída."),
                                    QStringLiteral("Não foi possível excluir a avaliação."));
    fw::BusyScope busy;
    const QString cdCand = cdsCandidatoCDCAND->asString();
    service::SetAvaliacao(*netAvaliacao, dataSet);
    if (dataSet.isEmpty())
        service::SetSituCand(*netAvaliacao, cdCand, Cli_QRV00301::stCdEmpresa, QString());
    Cli_QRV00300::Indice = cdsCandidato->recNo();
    reloadCandidatesAt(Cli_QRV00300::Indice);
}

// ---------------------------------------------------------------- situation lookup

void TfrmAvaliacao::btnSituacaoBeforePesq(QObject* /*sender*/, bool& /*proceed*/)
{
    // In this order, so that on every way out the animation goes first and the cursor after it.
    fw::CursorScope cursor(fw::CursorKind::DbWait);
    fw::BusyScope busy;
    qrySituacao->Close();
    qrySituacao->Open();
}

void TfrmAvaliacao::btnSituacaoAfterPesq(QObject* /*sender*/)
{
    // The current evaluation is edited; a candidate without one begins a new one.
    editing::startEditing(*cdsAvaliacao);
    // Display only: the situation reaches the server with the next evaluation store.
    dbeSituCand->setText(qrySituacaoNMSITUCAND->asString());
    Cli_QRV00300::boTestMod = true;
}

void TfrmAvaliacao::dbgAvaliacaoDrawColumnCell(fw::DBGrid& sender, QPainter& canvas, const QRect& rect,
                                               int dataCol, fw::GridColumn& column, fw::GridDrawState state)
{
    unsent::drawCellIfUnsent(sender, canvas, rect, dataCol, column, state);
}
