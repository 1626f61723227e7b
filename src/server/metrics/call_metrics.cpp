/*
 * Counts answered calls and their durations in a table of rows that the constructor fills once.
 * The lookups turn an object and method into a row index, falling back to an "unknown" row, and
 * count and observe add to the atomics of that row. countAnswer and countRefusal combine the two
 * steps for a whole request. After construction the rows and the name map are only read, so calls
 * need no lock; write reads the same atomics while calls go on counting.
 */
#include "server/metrics/call_metrics.h"

#include "server/metrics/exposition.h"

#include <algorithm>

namespace qrv::server {

// `ok` matters only with status 200, where a false one gives Refused.
CallMetrics::Outcome CallMetrics::outcomeOf(int httpStatus, bool ok)
{
    switch (httpStatus) {
    case 200:
        return ok ? Outcome::Ok : Outcome::Refused;
    case 401:
        return Outcome::Unauthorized;
    case 403:
        return Outcome::Forbidden;
    case 503:
        return Outcome::Unavailable;
    default:
        // A status below 400 other than 200 counts as Error, as 500 does; 404 gives Invalid.
        return httpStatus >= 500 || httpStatus < 400 ? Outcome::Error : Outcome::Invalid;
    }
}

const char* CallMetrics::outcomeName(Outcome o)
{
    // Indexed by the enum's value, so the names must keep the order of Outcome.
    static constexpr const char* names[kOutcomes] = {"ok",        "refused",     "invalid", "unauthorized",
                                                     "forbidden", "unavailable", "error"};
    return names[static_cast<std::size_t>(o)];
}

// Rows in name order, each object's own two after its methods: the text reads the same every time.
CallMetrics::CallMetrics(const std::vector<std::pair<QString, QString>>& methods)
{
    auto sorted = methods;
    std::sort(sorted.begin(), sorted.end());
    // A pair given twice would otherwise get two rows with the same labels, and the map would lead
    // to only one of them.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::string name = sorted[i].first.toStdString();
        Object& o = m_objects[name];
        o.methods.insert(sorted[i].second, addRow(name, sorted[i].second.toStdString()));
        // Sorting puts an object's methods side by side, so a different next name, or the end,
        // closes its group. For (a,x), (a,y), (b,z) the rows are a/x 0, a/y 1, a/unknown 2,
        // a/batch 3, b/z 4, b/unknown 5, b/batch 6 and unknown/unknown 7.
        if (i + 1 == sorted.size() || sorted[i + 1].first != sorted[i].first) {
            o.unknown = addRow(name, "unknown");
            o.batch = addRow(name, "batch");
        }
    }
    m_unknownObject = addRow("unknown", "unknown");
}

CallMetrics::~CallMetrics() = default;

std::size_t CallMetrics::addRow(const std::string& object, const std::string& method)
{
    // Atomics cannot be moved, so the vector holds pointers and its growth leaves the rows in
    // place.
    auto row = std::make_unique<Row>();
    row->object = object;
    row->method = method;
    m_rows.push_back(std::move(row));
    return m_rows.size() - 1;
}

std::size_t CallMetrics::row(std::string_view object, const QString& method) const
{
    const auto o = m_objects.find(object);
    if (o == m_objects.end())
        return m_unknownObject;
    const auto m = o->second.methods.constFind(method);
    return m == o->second.methods.constEnd() ? o->second.unknown : *m;
}

std::size_t CallMetrics::batchRow(std::string_view object) const
{
    const auto o = m_objects.find(object);
    return o == m_objects.end() ? m_unknownObject : o->second.batch;
}

std::size_t CallMetrics::unknownRow(std::string_view object) const
{
    const auto o = m_objects.find(object);
    return o == m_objects.end() ? m_unknownObject : o->second.unknown;
}

void CallMetrics::countAnswer(std::string_view object, const rpc::Dispatcher::Reply& reply,
                              std::chrono::nanoseconds took)
{
    if (reply.members.empty()) {
        const std::size_t r = row(object, reply.method);
        count(r, outcomeOf(reply.httpStatus, reply.ok));
        observe(r, took);
        return;
    }
    // Members share one answer, so the time is observed once, in the batch row, which gets no
    // outcome here.
    for (const auto& m : reply.members)
        count(row(object, m.method), outcomeOf(m.httpStatus, m.ok));
    observe(batchRow(object), took);
}

void CallMetrics::countRefusal(std::string_view object, int httpStatus)
{
    // No duration is observed, so an object's calls can outnumber its timed ones.
    count(unknownRow(object), outcomeOf(httpStatus, false));
}

void CallMetrics::count(std::size_t row, Outcome outcome)
{
    // The index is not checked: it must come from one of the row lookups.
    m_rows[row]->outcomes[static_cast<std::size_t>(outcome)].fetch_add(1, std::memory_order_relaxed);
}

void CallMetrics::observe(std::size_t row, std::chrono::nanoseconds took)
{
    m_rows[row]->duration.observe(took);
}

std::uint64_t CallMetrics::calls(std::size_t row, Outcome outcome) const
{
    return m_rows[row]->outcomes[static_cast<std::size_t>(outcome)].load(std::memory_order_relaxed);
}

void CallMetrics::write(Exposition& out) const
{
    out.family("qrv_calls_total", Exposition::Type::Counter,
               "JSON-RPC calls answered, by object, method and outcome (a batch's members one by one).");
    // Outcomes still at zero are written too, so each series exists before its first call.
    for (const auto& r : m_rows)
        for (std::size_t i = 0; i < kOutcomes; ++i)
            out.sample("qrv_calls_total",
                       {{"object", r->object},
                        {"method", r->method},
                        {"outcome", outcomeName(static_cast<Outcome>(i))}},
                       r->outcomes[i].load(std::memory_order_relaxed));
    out.family("qrv_call_duration_seconds", Exposition::Type::Histogram,
               "Time from a call's whole body to its answer, by object and method (a batch as one).");
    // A second pass over the rows, because the text format wants a family's samples together under
    // its header.
    for (const auto& r : m_rows)
        r->duration.write(out, "qrv_call_duration_seconds", {{"object", r->object}, {"method", r->method}});
}

} // namespace qrv::server
