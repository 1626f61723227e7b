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

    void start(qrv::fw::TNetConnection& net, const QString& company, const QString& code);
    // The details of that candidate when they were sent for and may still be shown; nothing
    // otherwise (the caller asks the server). Each answer is given once.
    std::optional<std::vector<qrv::rpc::CallOutcome>> take(const QString& company, const QString& code);
    void drop();

private:
    QString m_company;
    QString m_code;
    std::shared_ptr<qrv::fw::PendingBatch> m_pending;
};
