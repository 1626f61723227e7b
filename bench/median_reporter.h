#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qrv::bench {

// Prints as the console reporter does, and keeps each benchmark's real time per iteration (ns) and
// counters to give their medians over the repetitions: one noisy repetition on a shared machine
// does not set a figure. Names are the benchmarks' full names ("BM_X/repeats:9/real_time").
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    std::optional<double> ns(const std::string& name) const;
    std::optional<double> counter(const std::string& name, const char* counter) const;

private:
    std::map<std::string, std::vector<double>> m_ns;
    std::map<std::string, std::vector<double>> m_counters;
    std::map<std::string, double> m_medianNs;
    std::map<std::string, double> m_medianCounters;
};

} // namespace qrv::bench
