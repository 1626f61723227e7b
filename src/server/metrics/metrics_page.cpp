/*
 * Builds the text of one metrics read by passing a single Exposition through a row of writers. The
 * calls and the events write their own families; the figures in flight, of connections and of the
 * database come from the Readings the caller took, and those of the process are read on the spot.
 * Small helpers write the families that have just one sample without labels.
 */
#include "server/metrics/metrics_page.h"

#include "server/metrics/call_metrics.h"
#include "server/metrics/exposition.h"
#include "server/metrics/process_stats.h"
#include "server/metrics/server_events.h"

namespace qrv::server {
namespace {

// Two overloads keep the value's own type as far as Exposition::sample, so counts travel as whole
// numbers and only seconds as doubles.
void gauge(Exposition& out, const char* name, const char* help, double value)
{
    out.family(name, Exposition::Type::Gauge, help);
    out.sample(name, {}, value);
}

void gauge(Exposition& out, const char* name, const char* help, std::uint64_t value)
{
    out.family(name, Exposition::Type::Gauge, help);
    out.sample(name, {}, value);
}

// The value is a running total kept elsewhere; nothing is added up here.
void counter(Exposition& out, const char* name, const char* help, std::uint64_t value)
{
    out.family(name, Exposition::Type::Counter, help);
    out.sample(name, {}, value);
}

void writeInFlight(Exposition& out, const MetricsPage::Readings& r)
{
    gauge(out, "qrv_calls_in_flight", "Requests that reached a handler and are not answered yet.",
          r.callsInFlight);
    gauge(out, "qrv_request_body_bytes_in_flight",
          "Bytes of the memory budget the calls in flight hold (bodies, their reading, answers).",
          r.bodyBytesInFlight);
    gauge(out, "qrv_request_body_bytes_limit", "The memory budget of the calls in flight (--max-memory).",
          r.bodyBytesLimit);
    gauge(out, "qrv_logins_queued", "Logins waiting for the login threads.", r.loginsQueued);
}

void writeConnections(Exposition& out, const MetricsPage::Readings& r)
{
    gauge(out, "qrv_connections_open", "Client connections open, waiting for their first request or served.",
          r.connectionsOpen);
    counter(out, "qrv_connections_accepted_total", "Client connections let in.", r.connectionsAccepted);
    // The family is started once, before the loop: its five samples differ only in the reason
    // label and belong to the family begun last.
    out.family("qrv_connections_refused_total", Exposition::Type::Counter,
               "Client connections refused and closed, by reason: per_peer (--max-per-peer), limit (the "
               "process's descriptors), bad_request (not HTTP/1.x), timeout (no request line in time), "
               "http_layer (not taken by the HTTP layer).");
    // refusedTotal goes out as the reason "limit": it is one reason beside the others, not their
    // sum. Reasons at zero are written too, so each series exists from the first read.
    const std::pair<const char*, std::uint64_t> reasons[] = {{"per_peer", r.refusedPerPeer},
                                                             {"limit", r.refusedTotal},
                                                             {"bad_request", r.refusedBadRequest},
                                                             {"timeout", r.refusedTimeout},
                                                             {"http_layer", r.refusedHandOff}};
    for (const auto& [reason, n] : reasons)
        out.sample("qrv_connections_refused_total", {{"reason", reason}}, n);
}

void writeDatabase(Exposition& out, const MetricsPage::Readings& r)
{
    // The cast picks the integer overload; a plain int would convert equally well to double and to
    // uint64_t, and the call would be ambiguous.
    gauge(out, "qrv_database_up",
          "1 when the database answered a trivial query just now (as /health), else 0.",
          std::uint64_t(r.databaseUp ? 1 : 0));
    // Written even when qrv_database_up is 0, so the two are read together.
    gauge(out, "qrv_database_check_seconds", "How long that query took.", r.databaseCheckSeconds);
    gauge(out, "qrv_database_connections",
          "Database connections opened and kept (one per server thread that used the database).",
          r.databaseConnections);
    gauge(out, "qrv_database_connections_max",
          "The most database connections this server opens (one per thread).", r.databaseConnectionsMax);
    counter(out, "qrv_database_connect_failures_total", "Failed attempts to open a database connection.",
            r.databaseOpenFailures);
}

void writeProcess(Exposition& out)
{
    // One reading serves all five gauges. A figure the kernel's files did not give keeps its
    // default and goes out as 0, not as a missing series.
    const ProcessStats p = ProcessStats::read();
    gauge(out, "qrv_process_resident_memory_bytes", "Resident memory of the server process.",
          p.residentBytes);
    gauge(out, "qrv_process_virtual_memory_bytes", "Virtual memory of the server process.", p.virtualBytes);
    gauge(out, "qrv_process_open_fds", "File descriptors open.", p.openDescriptors);
    gauge(out, "qrv_process_max_fds", "The most file descriptors the process may open.", p.maxDescriptors);
    gauge(out, "qrv_process_start_time_seconds", "When the process started, in seconds since the epoch.",
          p.startTimeSeconds);
}

} // namespace

std::string MetricsPage::text(const CallMetrics& calls, const ServerEvents& events, const Readings& now)
{
    // The order of the calls is the order of the families in the text. take moves the text out, so
    // it comes last.
    Exposition out;
    calls.write(out);
    events.write(out);
    writeInFlight(out, now);
    writeConnections(out, now);
    writeDatabase(out, now);
    writeProcess(out);
    return out.take();
}

} // namespace qrv::server
