#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace qrv::server {

// Text in the Prometheus exposition format (version 0.0.4): a family's # HELP and # TYPE lines,
// then its samples, one per line. Label values are escaped; help texts too.
class Exposition {
public:
    using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;
    enum class Type { Counter, Gauge, Histogram };

    // Starts a family; every sample written after it belongs to it until the next one.
    void family(std::string_view name, Type type, std::string_view help);
    void sample(std::string_view name, Labels labels, double value);
    void sample(std::string_view name, Labels labels, std::uint64_t value);
    // A histogram's series: `cumulative[i]` calls took at most `bounds[i]` seconds; the last entry
    // of `cumulative` (one more than `bounds`) is every call, the +Inf bucket and _count.
    void histogram(std::string_view name, Labels labels, const double* bounds,
                   const std::uint64_t* cumulative, std::size_t boundCount, double sumSeconds);

    const std::string& text() const { return m_text; }
    std::string take() { return std::move(m_text); }

private:
    void beginSample(std::string_view name, Labels labels, std::string_view le = {});
    void appendNumber(double value);
    void appendNumber(std::uint64_t value);

    std::string m_text;
};

} // namespace qrv::server
