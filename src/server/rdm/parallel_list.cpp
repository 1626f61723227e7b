/*
 * Splits one scan in code order over several threads and puts the rows back together in that
 * order. write first rules out the cases where splitting is impossible or not worthwhile, then
 * cuts the code range, leases one connection per range and gives each range its own PacketWriter.
 * The calling thread works on a range too, and the parts are joined only after every thread has
 * ended without a failure. Until then the caller's packet is not touched, so a false return lets
 * the caller read the list whole.
 */
#include "server/rdm/parallel_list.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace qrv::server {
namespace {

bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The i-th of `parts` even steps from a to b (a <= b).
unsigned long long pointAlong(unsigned long long a, unsigned long long b, std::size_t i, std::size_t parts)
{
    // The product is taken in long double because (b - a) * i could overflow 64 bits. From 0 to
    // 100 in 4 parts, step 1 gives 25.
    return a + static_cast<unsigned long long>(static_cast<long double>(b - a) * static_cast<long double>(i) /
                                               static_cast<long double>(parts));
}

std::vector<std::string> numericSplits(std::string_view lo, std::string_view hi, std::size_t parts)
{
    const auto value = [](std::string_view s) {
        unsigned long long v = 0;
        for (const char c : s)
            v = v * 10 + static_cast<unsigned>(c - '0');
        return v;
    };
    const unsigned long long a = value(lo), b = value(hi);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < parts; ++i) {
        const unsigned long long v = pointAlong(a, b, i, parts);
        // Rounding down can hit the lower end or repeat a cut. For "10" to "12" in 4 parts the
        // steps are 10, 11 and 11, which leaves the single cut "11".
        if (v <= a || v >= b || (!out.empty() && value(out.back()) >= v))
            continue;
        std::string digits = std::to_string(v);
        // Zeros restore the common length, so cuts compare as text the way the codes do: 25
        // between "000000" and "000100" becomes "000025". v is below b, so it never has more
        // digits than lo.
        out.push_back(std::string(lo.size() - digits.size(), '0') + digits);
    }
    return out;
}

// The eight bytes after the common prefix as a big-endian number, shorter texts padded with zeros.
std::vector<std::string> byteSplits(std::string_view lo, std::string_view hi, std::size_t parts)
{
    std::size_t common = 0;
    while (common < lo.size() && common < hi.size() && lo[common] == hi[common])
        ++common;
    const auto word = [common](std::string_view s) {
        unsigned long long v = 0;
        for (std::size_t i = 0; i < 8; ++i)
            v = v << 8 | (common + i < s.size() ? static_cast<unsigned char>(s[common + i]) : 0u);
        // The first byte after the prefix lands in the highest position, so the numbers order as
        // the texts do. "A" and "C" cut in two meet at "B" followed by seven zero bytes, which are
        // stripped below.
        return v;
    };
    const unsigned long long a = word(lo), b = word(hi);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < parts; ++i) {
        const unsigned long long v = pointAlong(a, b, i, parts);
        std::string s(hi.substr(0, common));
        for (int shift = 56; shift >= 0; shift -= 8)
            s += static_cast<char>((v >> shift) & 0xff);
        // Stops at the common prefix, which must stay whole.
        while (s.size() > common && s.back() == '\0')
            s.pop_back();
        // Dropping the zeros or rounding may give an end or an earlier cut again; the ranges need
        // strictly increasing cuts.
        if (s <= lo || s >= hi || (!out.empty() && out.back() >= s))
            continue;
        out.push_back(std::move(s));
    }
    return out;
}

// Takes one of `limit` places, or none.
class Place {
public:
    Place(std::atomic<int>& count, int limit) : m_count(count)
    {
        // Adding first and looking at the previous count makes the claim one atomic step, so two
        // callers cannot both get the last place. A refused caller raises the count for a moment,
        // which at worst sends another list to be read whole.
        m_held = m_count.fetch_add(1, std::memory_order_acq_rel) < limit;
        if (!m_held)
            m_count.fetch_sub(1, std::memory_order_acq_rel);
    }
    ~Place()
    {
        if (m_held)
            m_count.fetch_sub(1, std::memory_order_acq_rel);
    }
    explicit operator bool() const { return m_held; }

private:
    std::atomic<int>& m_count;
    bool m_held;
};

} // namespace

std::size_t ParallelList::defaultParts()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // Integer arithmetic: 4 cores give 2 parts, 12 give 8, and 1 gives 0, raised to 1, at which
    // write declines.
    return static_cast<std::size_t>(std::clamp(cpus * 2 / 3, 1, 8));
}

ParallelList::ParallelList(const ConnectionPool& pool, Options options) : m_options(options)
{
    // substr(7) drops "sqlite:". Parts times lists in flight is the most connections that can be
    // wanted at once, as a list never has more ranges than parts.
    const std::string& url = pool.url();
    if (url.starts_with("sqlite:"))
        m_readers = std::make_unique<SnapshotReaders>(
            url.substr(7), m_options.parts * static_cast<std::size_t>(m_options.inFlight));
}

ParallelList::~ParallelList() = default;

std::vector<std::string> ParallelList::splitPoints(std::string_view lo, std::string_view hi,
                                                   std::size_t parts)
{
    if (parts < 2 || lo >= hi)
        return {};
    // With equal lengths, text order and numeric order agree; "10" and "9" would not. Eighteen
    // digits still fit in 64 bits.
    if (allDigits(lo) && allDigits(hi) && lo.size() == hi.size() && lo.size() <= 18)
        return numericSplits(lo, hi, parts);
    return byteSplits(lo, hi, parts);
}

bool ParallelList::write(DbConnection& local, PacketWriter& out, const Part& part)
{
    if (!m_readers || m_options.parts < 2 || local.dialect() != Dialect::Sqlite)
        return false;
    // Page count times page size is the database's size in bytes: 4096 pages of 4096 bytes just
    // reach the default minimum of 16 MiB.
    if (local.scalarInt("PRAGMA page_count") * local.scalarInt("PRAGMA page_size") < m_options.minBytes)
        return false;
    // Held until write returns, by whatever path, so the place covers the reading and the joining.
    const Place place(m_inFlight, m_options.inFlight);
    if (!place)
        return false;
    // The cuts need not be of the state read: they only share the work out.
    const std::vector<std::string> cuts = splitPoints(
        local.scalarText("SELECT CDCAND FROM CANDIDATO ORDER BY CDCAND LIMIT 1"),
        local.scalarText("SELECT CDCAND FROM CANDIDATO ORDER BY CDCAND DESC LIMIT 1"), m_options.parts);
    if (cuts.empty())
        return false;
    // One cut "M" gives the ranges up to "M" and from "M" on. The outer ends stay open, so a code
    // added beyond the first or last one seen above is still read.
    std::vector<CodeRange> ranges(cuts.size() + 1);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        ranges[i].to = cuts[i];
        ranges[i + 1].from = cuts[i];
    }
    std::optional<SnapshotReaders::Lease> lease;
    try {
        lease.emplace(m_readers->share(local, ranges.size()));
    } catch (const DbError&) {
        return false; // no shared state to be had now: one connection reads it all
    }

    // Declared before the writers, which keep a pointer to it. Those are held by unique_ptr
    // because a PacketWriter cannot be copied, and parts needs addresses that stay put.
    std::atomic<std::size_t> bytes{0};
    std::vector<std::unique_ptr<PacketWriter>> writers;
    std::vector<PacketWriter*> parts;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        writers.push_back(std::make_unique<PacketWriter>(out.layout(), out.memory(), bytes));
        parts.push_back(writers.back().get());
    }
    std::vector<std::exception_ptr> failures(ranges.size());
    // An exception leaving a thread would end the process, and so would one leaving this function
    // past unjoined threads, so each is kept for later. Each index has its own connection, writer
    // and failure slot, hence no lock.
    const auto run = [&](std::size_t i) {
        try {
            part(lease->at(i), ranges[i], *writers[i]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    // Range 0 always belongs to the calling thread, which would otherwise just wait.
    std::vector<std::size_t> here{0};
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            here.push_back(i); // no thread to be had: this one reads it too
        }
    }
    for (const std::size_t i : here)
        run(i);
    // The threads use this function's locals by reference, so all must end before anything is
    // rethrown.
    for (std::thread& t : threads)
        t.join();
    // With several failures, the one of the lowest range is reported. It reaches the caller as an
    // exception, not as false, so the list is not read again whole.
    for (const std::exception_ptr& e : failures)
        if (e)
            std::rethrow_exception(e);
    out.join(parts);
    m_written.fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace qrv::server
