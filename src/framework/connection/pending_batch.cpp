/*
 * Holds the answer of a batch fetched ahead, which the worker fills in once and take() hands out
 * once, provided it is still current.
 */
#include "framework/connection/pending_batch.h"

#include "framework/connection/net_connection.h"
#include "framework/connection/responsive_call.h"
#include "framework/connection/session.h"

#include <algorithm>

namespace qrv::fw {

PendingBatch::PendingBatch(quint64 writeGeneration)
    : m_generation(writeGeneration), m_token(Session::instance().token())
{
    m_sent.start();
}

void PendingBatch::finish(std::vector<rpc::CallOutcome> outcomes)
{
    m_outcomes = std::move(outcomes);
    // Stored last, with release order, so a reader that sees the flag also sees the outcomes.
    m_done.store(true, std::memory_order_release);
}

void PendingBatch::fail(std::exception_ptr error)
{
    m_error = std::move(error);
    m_done.store(true, std::memory_order_release);
}

std::optional<std::vector<rpc::CallOutcome>> PendingBatch::take(std::chrono::milliseconds maxAge)
{
    // Tested before waiting, so an outdated batch costs no wait. With a maxAge of 2000, an age of
    // 2000 ms still passes and 2001 does not.
    if (m_taken || m_sent.elapsed() > maxAge.count() || m_generation != TNetConnection::writeGeneration() ||
        m_token != Session::instance().token())
        return std::nullopt;
    if (!m_done.load(std::memory_order_acquire))
        waitForBackground([this] { return m_done.load(std::memory_order_acquire); });
    // A write sent while it waited counts as well.
    if (!m_done.load(std::memory_order_acquire) || m_error ||
        m_generation != TNetConnection::writeGeneration())
        return std::nullopt;
    const bool expired = std::any_of(m_outcomes.begin(), m_outcomes.end(), [](const rpc::CallOutcome& o) {
        return o.error && o.error->isUnauthorized();
    });
    if (expired)
        return std::nullopt;
    // The outcomes are moved out, so a second take() must find nothing.
    m_taken = true;
    return std::move(m_outcomes);
}

} // namespace qrv::fw
