#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "server/metrics/exposition.h"

namespace qrv::server {

// How long calls took, in fixed buckets from 100 µs to 10 s. An observation is two relaxed atomic
// additions (its bucket and the sum); the buckets are added up only when the text is written.
class DurationHistogram {
public:
    static constexpr std::array<double, 16> kBounds = {
        0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    void observe(std::chrono::nanoseconds took);
    std::uint64_t count() const;
    // The _bucket, _sum and _count series of one label set (the family line is the caller's).
    void write(Exposition& out, std::string_view name, Exposition::Labels labels) const;

private:
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> m_buckets{}; // the last one: over 10 s
    std::atomic<std::uint64_t> m_sumNanos{0};
};

} // namespace qrv::server
