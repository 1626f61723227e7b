#include "detail_prefetch.h"

#include "avaliacao_service.h"

#include "framework/connection/net_connection.h"
#include "framework/connection/pending_batch.h"

DetailPrefetch::DetailPrefetch() = default;
DetailPrefetch::~DetailPrefetch() = default;

void DetailPrefetch::start(qrv::fw::TNetConnection& net, const QString& company, const QString& code)
{
    QString companyArg = company;
    m_pending = net.prefetchBatch(qrv::module::service::DetalhesCalls(companyArg, code));
    m_company = company;
    m_code = code;
}

std::optional<std::vector<qrv::rpc::CallOutcome>> DetailPrefetch::take(const QString& company,
                                                                       const QString& code)
{
    if (!m_pending || company != m_company || code != m_code)
        return std::nullopt;
    auto outcomes = m_pending->take(kMaxAge);
    m_pending.reset();
    return outcomes;
}

void DetailPrefetch::drop()
{
    m_pending.reset();
}
