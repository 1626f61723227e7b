#pragma once
#include "framework/fw_export.h"

#include "rpc/call_outcome.h"

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace qrv::fw {

// The answer of a batch of reads sent ahead of need (TNetConnection::prefetchBatch), filled in by
// the connection's worker. It is good for as long as nothing was written through any connection of
// this process since it was sent, and it is younger than the age asked for: what another user
// changes meanwhile shows at the latest after that age, as it would on the next move otherwise.
class QRV_FW_EXPORT PendingBatch {
public:
    explicit PendingBatch(quint64 writeGeneration);

    // The outcomes, waiting (painting, no input) for them when still under way; nothing when the
    // batch failed as a whole, when a call's token had expired (the caller's own call logs in
    // again), when a write came after it was sent, when the session logged in again since, or
    // when it was sent longer than maxAge ago.
    std::optional<std::vector<rpc::CallOutcome>> take(std::chrono::milliseconds maxAge);

    // The worker's side.
    void finish(std::vector<rpc::CallOutcome> outcomes);
    void fail(std::exception_ptr error);

private:
    quint64 m_generation;
    QString m_token; // the session's when sent: another login (user, rights) takes nothing sent before
    QElapsedTimer m_sent;
    std::vector<rpc::CallOutcome> m_outcomes;
    std::exception_ptr m_error;
    std::atomic<bool> m_done{false};
    bool m_taken = false;
};

} // namespace qrv::fw
