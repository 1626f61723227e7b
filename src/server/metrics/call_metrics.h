#pragma once
#include "rpc/dispatcher.h"
#include "server/metrics/duration_histogram.h"

#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qrv::server {

// Calls counted by object, method and outcome, and how long they took, in a table fixed when the
// server starts: one row per registered method, plus for each object one for the methods it does
// not have (and calls refused before their body was read) and one for batches, plus one for paths
// that name no object. What a client sends never adds a row, so the series stay bounded. Counting
// is relaxed atomic additions on the call's row; rows do not share cache lines.
class CallMetrics {
public:
    enum class Outcome { Ok, Refused, Invalid, Unauthorized, Forbidden, Unavailable, Error };
    static constexpr std::size_t kOutcomes = 7;
    static Outcome outcomeOf(int httpStatus, bool ok);
    static const char* outcomeName(Outcome o);

    // The registered methods, as (object, method).
    explicit CallMetrics(const std::vector<std::pair<QString, QString>>& methods);
    ~CallMetrics();
    CallMetrics(const CallMetrics&) = delete;
    CallMetrics& operator=(const CallMetrics&) = delete;

    // Rows: the method's, else its object's "unknown" one, else the one for unknown objects.
    std::size_t row(std::string_view object, const QString& method) const;
    std::size_t batchRow(std::string_view object) const;
    std::size_t unknownRow(std::string_view object) const;

    // A dispatched request's answer: a single call in its method's row; a batch's members each in
    // theirs, and its time in the object's batch row.
    void countAnswer(std::string_view object, const rpc::Dispatcher::Reply& reply,
                     std::chrono::nanoseconds took);
    // A request answered before it reached a handler (refused from its headers, or unreadable).
    void countRefusal(std::string_view object, int httpStatus);

    void count(std::size_t row, Outcome outcome);
    void observe(std::size_t row, std::chrono::nanoseconds took);
    std::uint64_t calls(std::size_t row, Outcome outcome) const;

    // qrv_calls_total and qrv_call_duration_seconds.
    void write(class Exposition& out) const;

private:
    struct alignas(64) Row {
        std::string object, method;
        std::array<std::atomic<std::uint64_t>, kOutcomes> outcomes{};
        DurationHistogram duration;
    };
    struct Object {
        QHash<QString, std::size_t> methods;
        std::size_t unknown = 0, batch = 0;
    };
    std::size_t addRow(const std::string& object, const std::string& method);

    // Found by the object's name as a view: no copy on the call's path.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::vector<std::unique_ptr<Row>> m_rows;
    std::unordered_map<std::string, Object, NameHash, std::equal_to<>> m_objects;
    std::size_t m_unknownObject = 0;
};

} // namespace qrv::server
