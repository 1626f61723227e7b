/*
 * Collects times and counters as the benchmark library reports its runs, in one pair of maps for
 * the single repetitions and another for the medians the library works out itself. Lookups prefer
 * the repetitions, fall back on the library's median and give nullopt for an unknown name.
 */
#include "median_reporter.h"

#include <algorithm>

namespace qrv::bench {
namespace {

// Takes a copy because it sorts; `v` must not be empty. {3,1,2} gives 2, {1,2,3,4} gives 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

void MedianReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& r : runs) {
        if (r.error_occurred)
            continue;
        // The adjusted time comes in the run's own unit: 2.5 ms is kept as 2.5e6.
        const double unit = r.time_unit == benchmark::kMillisecond   ? 1e6
                            : r.time_unit == benchmark::kMicrosecond ? 1e3
                                                                     : 1;
        if (r.run_type == Run::RT_Iteration) {
            m_ns[r.benchmark_name()].push_back(r.GetAdjustedRealTime() * unit);
            for (const auto& [name, counter] : r.counters)
                m_counters[r.benchmark_name() + "." + name].push_back(counter.value);
        } else if (r.aggregate_name == "median") { // --benchmark_report_aggregates_only
            // run_name has no "_median" suffix, which benchmark_name() would add here, so one name
            // finds both kinds.
            m_medianNs[r.run_name.str()] = r.GetAdjustedRealTime() * unit;
            for (const auto& [name, counter] : r.counters)
                m_medianCounters[r.run_name.str() + "." + name] = counter.value;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> MedianReporter::ns(const std::string& name) const
{
    if (const auto it = m_ns.find(name); it != m_ns.end())
        return median(it->second);
    if (const auto it = m_medianNs.find(name); it != m_medianNs.end())
        return it->second;
    return std::nullopt;
}

std::optional<double> MedianReporter::counter(const std::string& name, const char* counter) const
{
    if (const auto it = m_counters.find(name + "." + counter); it != m_counters.end())
        return median(it->second);
    if (const auto it = m_medianCounters.find(name + "." + counter); it != m_medianCounters.end())
        return it->second;
    return std::nullopt;
}

} // namespace qrv::bench
