/*
 * Sorts each duration into the first bucket whose bound it does not exceed and keeps the sum in
 * whole nanoseconds. Buckets are stored separately, and write turns them into the cumulative
 * counts that the exposition needs.
 */
#include "server/metrics/duration_histogram.h"

#include <algorithm>

namespace qrv::server {
namespace {

constexpr std::array<std::int64_t, DurationHistogram::kBounds.size()> boundsInNanos()
{
    std::array<std::int64_t, DurationHistogram::kBounds.size()> out{};
    // Adding 0.5 rounds to the nearest nanosecond; the cast alone would cut a product just under a
    // whole number down by one.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int64_t>(DurationHistogram::kBounds[i] * 1e9 + 0.5);
    return out;
}
constexpr auto kNanos = boundsInNanos();

} // namespace

void DurationHistogram::observe(std::chrono::nanoseconds took)
{
    // A negative duration counts as zero; cast to unsigned it would add a huge number to the sum.
    const std::int64_t ns = std::max<std::int64_t>(0, took.count());
    std::size_t i = 0;
    // Bounds are inclusive: 5 ms stops at index 5 (0.005), one nanosecond more at index 6, and
    // anything over 10 s at index 16, the last bucket.
    while (i < kNanos.size() && ns > kNanos[i])
        ++i;
    m_buckets[i].fetch_add(1, std::memory_order_relaxed);
    m_sumNanos.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
}

std::uint64_t DurationHistogram::count() const
{
    std::uint64_t n = 0;
    for (const auto& b : m_buckets)
        n += b.load(std::memory_order_relaxed);
    return n;
}

void DurationHistogram::write(Exposition& out, std::string_view name, Exposition::Labels labels) const
{
    // Read once and added up here, so the buckets never decrease along le and +Inf is _count.
    std::array<std::uint64_t, kBounds.size() + 1> cumulative{};
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < m_buckets.size(); ++i) {
        running += m_buckets[i].load(std::memory_order_relaxed);
        cumulative[i] = running;
    }
    out.histogram(name, labels, kBounds.data(), cumulative.data(), kBounds.size(),
                  static_cast<double>(m_sumNanos.load(std::memory_order_relaxed)) / 1e9);
}

} // namespace qrv::server
