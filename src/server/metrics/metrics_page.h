#pragma once
#include <cstdint>
#include <string>

namespace qrv::server {

class CallMetrics;
class ServerEvents;

// The text of GET /metrics: the calls' counts and durations, the events, and the readings the
// server takes at the moment of the read (in flight, connections, database), with the process's.
class MetricsPage {
public:
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    struct Readings {
        std::uint64_t callsInFlight = 0;
        std::uint64_t bodyBytesInFlight = 0, bodyBytesLimit = 0;
        std::uint64_t connectionsOpen = 0, connectionsAccepted = 0;
        // Connections refused by the gate, by reason (see ConnectionGate::Refusal).
        std::uint64_t refusedPerPeer = 0, refusedTotal = 0, refusedBadRequest = 0, refusedTimeout = 0,
                      refusedHandOff = 0;
        std::uint64_t loginsQueued = 0;
        bool databaseUp = false;
        double databaseCheckSeconds = 0;
        std::uint64_t databaseConnections = 0, databaseConnectionsMax = 0, databaseOpenFailures = 0;
    };

    static std::string text(const CallMetrics& calls, const ServerEvents& events, const Readings& now);
};

} // namespace qrv::server
