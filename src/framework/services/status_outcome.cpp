/*
 * Compares the count of uncaught exceptions at both ends of the scope; a higher one means a throw
 * is leaving it, even within another unwinding.
 */
#include "framework/services/status_outcome.h"

#include "framework/services/status_message.h"

#include <exception>

namespace qrv::fw {

StatusOutcome::StatusOutcome(QString done, QString failed)
    : m_done(std::move(done)), m_failed(std::move(failed)), m_exceptions(std::uncaught_exceptions())
{
}

StatusOutcome::~StatusOutcome()
{
    const QString& text = std::uncaught_exceptions() > m_exceptions ? m_failed : m_done;
    if (!text.isEmpty())
        showStatus(text);
}

} // namespace qrv::fw
