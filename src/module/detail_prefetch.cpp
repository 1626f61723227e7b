/*
 * Holds batches sent ahead in a short queue keyed by company and candidate code, from which take
 * removes the entry it answers with.
 */
#include "detail_prefetch.h"

#include "avaliacao_service.h"

#include "framework/connection/net_connection.h"
#include "framework/connection/pending_batch.h"

DetailPrefetch::DetailPrefetch() = default;
DetailPrefetch::~DetailPrefetch() = default;

void DetailPrefetch::start(qrv::fw::TNetConnection& net, const QString& company, const QString& code)
{
    for (const Entry& e : m_entries)
        if (e.company == company && e.code == code)
            return;
    // DetalhesCalls needs a modifiable string, which the const parameter can't give.
    QString companyArg = company;
    std::shared_ptr<qrv::fw::PendingBatch> pending =
        net.prefetchBatch(qrv::module::service::DetalhesCalls(companyArg, code));
    // Null batches are never stored, so take can use the pointer unchecked.
    if (!pending)
        return;
    // Room is made only once the new batch exists: a fifth entry pushes out the first.
    if (m_entries.size() >= std::size_t(kAhead))
        m_entries.erase(m_entries.begin());
    m_entries.push_back({company, code, std::move(pending)});
}

std::optional<std::vector<qrv::rpc::CallOutcome>> DetailPrefetch::take(const QString& company,
                                                                       const QString& code)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->company == company && it->code == code) {
            const std::shared_ptr<qrv::fw::PendingBatch> pending = std::move(it->pending);
            // The entry goes even if its answer proves too old, so start can send for that
            // candidate again.
            m_entries.erase(it);
            return pending->take(kMaxAge);
        }
    return std::nullopt;
}

void DetailPrefetch::drop()
{
    m_entries.clear();
}
