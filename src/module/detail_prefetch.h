#pragma once
#include "module_export.h"

#include "rpc/call_outcome.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace qrv::fw {
class PendingBatch;
class TNetConnection;
} // namespace qrv::fw

// One candidate's details (the batch of GetDetalhesCandidato) asked for before the user gets there:
// the screen sends for the neighbour in the direction the user moves while it paints the current
// candidate, and the move to it finds them instead of waiting for the server. Never shown when
// something was written since it was sent (through any connection of this process), nor when it
// was sent more than kMaxAge ago, nor after the candidate list was loaded again.
class QRV_MODULE_EXPORT DetailPrefetch {
public:
    static constexpr std::chrono::milliseconds kMaxAge{1000};

    DetailPrefetch();
    ~DetailPrefetch();

    // How many candidates ahead are sent for: the second one goes out while the first is still
    // on its way and the worker takes it up without a wake-up; four keep the details in ahead of
    // quick steps when a busy desktop wakes the worker or the server late (by 2 to 10 ms).
    static constexpr int kAhead = 4;

    // Sends for that candidate unless it was already; the oldest of more than kAhead goes.
    void start(qrv::fw::TNetConnection& net, const QString& company, const QString& code);
    // The details of that candidate when they were sent for and may still be shown; nothing
    // otherwise (the caller asks the server). Each answer is given once.
    std::optional<std::vector<qrv::rpc::CallOutcome>> take(const QString& company, const QString& code);
    void drop();

private:
    struct Entry {
        QString company;
        QString code;
        std::shared_ptr<qrv::fw::PendingBatch> pending;
    };
    std::vector<Entry> m_entries; // oldest first
};
