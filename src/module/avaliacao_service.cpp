/*
 * Turns the evaluation screen's requests into named calls on the connection's application server
 * and puts every direct reply through one check. Readers load the checked value into the caller's
 * data set; writers send plain values or a data set's delta. The candidate details travel as a
 * batch, whose outcomes are matched to their data sets by position alone. No state is kept here:
 * the connection, the filter texts and the data sets all come from the caller.
 */
#include "avaliacao_service.h"

#include "detail_prefetch.h"

#include "core/client_data_set.h"
#include "core/value.h"
#include "framework/connection/net_connection.h"
#include "framework/services.h"

#include <vector>

namespace qrv::module::service {

using core::Value;

namespace {

// The flag only marks the argument as by reference for the call; nothing in these functions copies
// a changed value back into the caller's string.
Value ref(const QString& s)
{
    return Value::text(s, true);
}
Value val(const QString& s)
{
    return Value::text(s, false);
}

Value callChecked(TNetConnection& net, const char* method, const std::vector<Value>& params)
{
    return fw::CheckResultServ(net.AppServer().call(QString::fromLatin1(method), params), true, 0);
}

// The check runs before setData, so a refused call leaves the rows of `into` as they were.
void readInto(TNetConnection& net, const char* method, const std::vector<Value>& params, ClientDataSet& into)
{
    into.setData(callChecked(net, method, params));
}

bool sendDelta(TNetConnection& net, const char* method, ClientDataSet& ds)
{
    // False means there was nothing to send. A refusal raises instead, so callers can't mistake
    // one for the other.
    if (ds.changeCount() == 0)
        return false;
    callChecked(net, method, {ds.deltaValue()});
    ds.mergeChangeLog();
    return true;
}

} // namespace

void GetCandidato(TNetConnection& net, QString& stFiltro, QString& stCdEmpresa, QString& stTCandidato,
                  ClientDataSet& into)
{
    readInto(net, "GetCandidato", {ref(stFiltro), ref(stCdEmpresa), ref(stTCandidato)}, into);
}

void GetTeste(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand, ClientDataSet& into)
{
    readInto(net, "GetTeste", {ref(stCdEmpresa), val(cdCand)}, into);
}

void GetAvaliacao(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand, ClientDataSet& into)
{
    readInto(net, "GetAvaliacao", {ref(stCdEmpresa), val(cdCand)}, into);
}

void GetSituCand(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand, ClientDataSet& into)
{
    readInto(net, "GetSituCand", {ref(stCdEmpresa), val(cdCand)}, into);
}

std::vector<rpc::Call> DetalhesCalls(QString& stCdEmpresa, const QString& cdCand)
{
    // The three calls take the same two arguments. Their order is a contract with LoadDetalhes,
    // which knows the outcomes only by index: 0 is GetTeste, 1 GetAvaliacao, 2 GetSituCand.
    const std::vector<Value> params{ref(stCdEmpresa), val(cdCand)};
    return {{QStringLiteral("GetTeste"), params},
            {QStringLiteral("GetAvaliacao"), params},
            {QStringLiteral("GetSituCand"), params}};
}

std::vector<rpc::CallOutcome> FetchDetalhes(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                            DetailPrefetch* prefetch)
{
    // Stays empty without a prefetch or when it has no usable answer; only then is the batch sent
    // now. Failed calls inside the outcomes are not looked at here but in LoadDetalhes.
    std::optional<std::vector<rpc::CallOutcome>> sentAhead;
    if (prefetch)
        sentAhead = prefetch->take(stCdEmpresa, cdCand);
    return sentAhead ? std::move(*sentAhead) : net.AppServer().callBatch(DetalhesCalls(stCdEmpresa, cdCand));
}

void LoadDetalhes(std::vector<rpc::CallOutcome> outcomes, ClientDataSet& cdsTeste,
                  ClientDataSet& cdsAvaliacao, ClientDataSet& cdsSituCand)
{
    ClientDataSet* into[] = {&cdsTeste, &cdsAvaliacao, &cdsSituCand};
    // Both bounds matter: with two outcomes cdsSituCand keeps its rows, and a fourth would be
    // ignored rather than run past the array.
    for (std::size_t i = 0; i < outcomes.size() && i < 3; ++i)
        into[i]->setData(fw::CheckResultServ(std::move(outcomes[i]).take(), true, 0));
}

void GetDetalhesCandidato(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                          ClientDataSet& cdsTeste, ClientDataSet& cdsAvaliacao, ClientDataSet& cdsSituCand,
                          DetailPrefetch* prefetch)
{
    LoadDetalhes(FetchDetalhes(net, stCdEmpresa, cdCand, prefetch), cdsTeste, cdsAvaliacao, cdsSituCand);
}

void GetAuxFiltro(TNetConnection& net, QString& stCdEmpresa, QString& stCandidato, QString& stTeste,
                  QString& stDtIni, QString& stDtFim, QString& stTDtTeste, QString& stSituacao,
                  QString& stTSituacao, ClientDataSet& into)
{
    readInto(net, "GetAuxFiltro",
             {ref(stCdEmpresa), ref(stCandidato), ref(stTeste), ref(stDtIni), ref(stDtFim), ref(stTDtTeste),
              ref(stSituacao), ref(stTSituacao)},
             into);
}

void GetAuxFiltroLookup(TNetConnection& net, QString& stCdEmpresa, QString& stTeste, QString& stSituacao,
                        QString& stTSituacao, ClientDataSet& into)
{
    // The same server method as GetAuxFiltro, so all eight positions must be filled: constants
    // stand in second, fourth, fifth and sixth place.
    readInto(net, "GetAuxFiltro",
             {ref(stCdEmpresa), val(QString()), ref(stTeste), val(QString()), val(QString()),
              val(QStringLiteral("T")), ref(stSituacao), ref(stTSituacao)},
             into);
}

void GetVdDtTeste(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand, const QString& cdTeste,
                  const QString& dtTestCandText, ClientDataSet& into)
{
    // The date goes as text here, while GetVdDtAval sends a date value built from a double.
    readInto(net, "GetVdDtTeste", {ref(stCdEmpresa), val(cdCand), val(cdTeste), val(dtTestCandText)}, into);
}

void GetVdDtAval(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand, double dtAvalCandOle,
                 ClientDataSet& into)
{
    readInto(net, "GetVdDtAval", {ref(stCdEmpresa), val(cdCand), Value::date(dtAvalCandOle)}, into);
}

bool SetTestCand(TNetConnection& net, ClientDataSet& cdsTeste)
{
    return sendDelta(net, "SetTestCand", cdsTeste);
}

bool SetAvaliacao(TNetConnection& net, ClientDataSet& cdsAvaliacao)
{
    return sendDelta(net, "SetAvaliacao", cdsAvaliacao);
}

void SetSituCand(TNetConnection& net, const QString& cdCand, QString& stCdEmpresa, const QString& cdSituCand)
{
    // The candidate comes before the company here, the reverse of SetDelAval. Both are texts, so a
    // swap would still compile.
    callChecked(net, "SetSituCand", {val(cdCand), ref(stCdEmpresa), val(cdSituCand)});
}

void SetDelAval(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand)
{
    // The reply is checked and then dropped. No data set is touched, so rows already loaded stay
    // until the caller reloads them.
    callChecked(net, "SetDelAval", {ref(stCdEmpresa), val(cdCand)});
}

void GetHistorico(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand, ClientDataSet& into)
{
    readInto(net, "GetHistorico", {ref(stCdEmpresa), val(cdCand)}, into);
}

} // namespace qrv::module::service
