/*
 * Writes the counts of the server's events as counter families, each with one sample and no
 * labels. The event methods add to atomics, and write only reads them, so a read never resets a
 * count.
 */
#include "server/metrics/server_events.h"

#include "server/metrics/exposition.h"

namespace qrv::server {
namespace {

void counter(Exposition& out, const char* name, const char* help, const std::atomic<std::uint64_t>& value)
{
    out.family(name, Exposition::Type::Counter, help);
    // Relaxed is enough because each count stands alone; a read amid events may show one count
    // newer than another.
    out.sample(name, {}, value.load(std::memory_order_relaxed));
}

} // namespace

void ServerEvents::write(Exposition& out) const
{
    counter(out, "qrv_logins_failed_total", "Logins refused for a wrong operator or password.",
            m_loginsFailed);
    counter(out, "qrv_logins_throttled_total",
            "Logins refused without trying the password, told to wait after failures in a row.",
            m_loginsThrottled);
    counter(out, "qrv_metrics_refused_total", "Reads of /metrics refused for the address they came from.",
            m_metricsRefused);
    counter(out, "qrv_database_failures_total",
            "Calls refused because the database failed (busy, unavailable, full, read-only, I/O).",
            m_databaseFailures);
}

} // namespace qrv::server
