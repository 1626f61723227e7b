#pragma once
#include "module_export.h"

#include "rpc/call_outcome.h"

#include <QString>
#include <vector>

class DetailPrefetch;

namespace qrv::core {
class ClientDataSet;
}
namespace qrv::fw {
class TNetConnection;
}

// The client side of the evaluation service "QRV00300.rdmAvaliacao": one function per method, the
// arguments in the server's order, each text sent by reference when it is one of the module's own
// variables (passed here as QString&) and by value otherwise (const QString&). Every result goes
// through CheckResultServ, which raises on a refusal, so nothing after a failed call is carried out.
// Readers load the packet into the receiving data set (replacing rows and pending changes).
namespace qrv::module::service {

using core::ClientDataSet;
using fw::TNetConnection;

QRV_MODULE_EXPORT void GetCandidato(TNetConnection& net, QString& stFiltro, QString& stCdEmpresa,
                                    QString& stTCandidato, ClientDataSet& into);
QRV_MODULE_EXPORT void GetTeste(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                ClientDataSet& into);
QRV_MODULE_EXPORT void GetAvaliacao(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                    ClientDataSet& into);
QRV_MODULE_EXPORT void GetSituCand(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                   ClientDataSet& into);
// The current candidate's details in one round trip: GetTeste, GetAvaliacao and GetSituCand sent
// together, then loaded in that order into the three data sets as the three calls would load them.
// The first failure (of the request, of a call, or a refusal) raises there: the sets before it
// keep their new content, the later ones their previous content.
// With a prefetch that holds this candidate's details (sent for ahead of the move), those are
// loaded instead, and nothing is sent.
QRV_MODULE_EXPORT void GetDetalhesCandidato(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                            ClientDataSet& cdsTeste, ClientDataSet& cdsAvaliacao,
                                            ClientDataSet& cdsSituCand, DetailPrefetch* prefetch = nullptr);
// The calls of that batch.
QRV_MODULE_EXPORT std::vector<rpc::Call> DetalhesCalls(QString& stCdEmpresa, const QString& cdCand);
// GetDetalhesCandidato in its two halves, for a screen that sends for something else between them:
// the outcomes (from the prefetch, or from the server), then their loading, failures raised there.
QRV_MODULE_EXPORT std::vector<rpc::CallOutcome>
FetchDetalhes(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand, DetailPrefetch* prefetch);
QRV_MODULE_EXPORT void LoadDetalhes(std::vector<rpc::CallOutcome> outcomes, ClientDataSet& cdsTeste,
                                    ClientDataSet& cdsAvaliacao, ClientDataSet& cdsSituCand);

// From AplicaFiltro: every text argument is one of the filter unit's variables, all by reference.
QRV_MODULE_EXPORT void GetAuxFiltro(TNetConnection& net, QString& stCdEmpresa, QString& stCandidato,
                                    QString& stTeste, QString& stDtIni, QString& stDtFim, QString& stTDtTeste,
                                    QString& stSituacao, QString& stTSituacao, ClientDataSet& into);
// From the filter dialog's candidate lookup: no candidate list, no period and the all-dates flag
// "T", sent by value.
QRV_MODULE_EXPORT void GetAuxFiltroLookup(TNetConnection& net, QString& stCdEmpresa, QString& stTeste,
                                          QString& stSituacao, QString& stTSituacao, ClientDataSet& into);

QRV_MODULE_EXPORT void GetVdDtTeste(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                    const QString& cdTeste, const QString& dtTestCandText,
                                    ClientDataSet& into);
QRV_MODULE_EXPORT void GetVdDtAval(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                   double dtAvalCandOle, ClientDataSet& into);

// Change sets: nothing is sent when the set has no pending change; the change log is merged only
// after the server accepted it, so a refused change stays pending and travels with the next one.
// Returns whether a change set was sent.
QRV_MODULE_EXPORT bool SetTestCand(TNetConnection& net, ClientDataSet& cdsTeste);
QRV_MODULE_EXPORT bool SetAvaliacao(TNetConnection& net, ClientDataSet& cdsAvaliacao);

QRV_MODULE_EXPORT void SetSituCand(TNetConnection& net, const QString& cdCand, QString& stCdEmpresa,
                                   const QString& cdSituCand);
QRV_MODULE_EXPORT void SetDelAval(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand);

// The candidate's change history in the company, newest first (one row per changed field; the
// layout is the server's, see server/historico.h). `into` takes its fields from the packet.
QRV_MODULE_EXPORT void GetHistorico(TNetConnection& net, QString& stCdEmpresa, const QString& cdCand,
                                    ClientDataSet& into);

} // namespace qrv::module::service
