/*
 * Builds log lines as JSON by appending to one string, key by key in a fixed order. callLogLine
 * and eventLogLine both start with the time from appendUtcNow and pass variable text through
 * appendJsonText, which escapes it. JournalStream::priorityOf searches log lines for exact pieces
 * such as "ok":false and "status":5, so a space after a colon or a renamed key here would change
 * their priority.
 */
#include "server/log/log_line.h"

#include "rpc/json_out.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>

namespace qrv::server {
namespace {

// A JSON string of UTF-8 text, as RapidJSON writes it (by words, not byte by byte).
void appendJsonText(std::string& out, std::string_view text)
{
    rpc::appendJsonString(out, text);
}

void appendJsonText(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendJsonText(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

template <typename T, typename... Format> void appendNumber(std::string& out, T value, Format... format)
{
    char buffer[32];
    // to_chars ignores the locale, so the decimal sign stays a point, as JSON needs.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, format...).ptr;
    out.append(buffer, end);
}

} // namespace

void appendUtc(std::string& out, std::int64_t seconds, long nanoseconds)
{
    // Calendar arithmetic instead of gmtime_r and strftime: those take the C library's time-zone
    // lock and parse a format for every line.
    using namespace std::chrono;
    const sys_seconds instant{std::chrono::seconds(seconds)};
    // floor rounds down, not toward zero, so the time of day is not negative before 1970: -1 gives
    // 1969-12-31T23:59:59.
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> time{instant - day};
    char text[] = "0000-00-00T00:00:00.000Z";
    // Fills digits from the right over the template: put(5, 7, 2) writes 07, and the separators
    // stay.
    const auto put = [&text](std::size_t at, unsigned value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(static_cast<int>(date.year())), 4);
    put(5, static_cast<unsigned>(date.month()), 2);
    put(8, static_cast<unsigned>(date.day()), 2);
    put(11, static_cast<unsigned>(time.hours().count()), 2);
    put(14, static_cast<unsigned>(time.minutes().count()), 2);
    put(17, static_cast<unsigned>(time.seconds().count()), 2);
    // Cut, not rounded: 987654321 ns gives 987, and 999999999 cannot spill into a fourth digit.
    put(20, static_cast<unsigned>(nanoseconds / 1000000), 3);
    out.append(text, sizeof text - 1);
}

void appendUtcNow(std::string& out)
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    appendUtc(out, ts.tv_sec, ts.tv_nsec);
}

std::string callLogLine(const CallLogFields& f, const rpc::Dispatcher::Reply& r, double ms)
{
    std::string out;
    out.reserve(224);
    out += "{\"time\":\"";
    appendUtcNow(out);
    out += "\",\"operator\":";
    appendJsonText(out, r.operatorCode);
    out += ",\"peer\":";
    appendJsonText(out, f.peer);
    out += ",\"object\":";
    appendJsonText(out, f.object);
    out += ",\"method\":";
    appendJsonText(out, r.method);
    out += ",\"ms\":";
    // A negative duration is written as 0.000; 12.3456 becomes 12.346.
    appendNumber(out, std::max(ms, 0.0), std::chars_format::fixed, 3);
    out += ",\"status\":";
    appendNumber(out, r.httpStatus);
    out += r.ok ? ",\"ok\":true" : ",\"ok\":false";
    if (!r.ok) {
        out += ",\"error\":";
        appendJsonText(out, r.error);
    }
    // A cause is written whenever there is one, whatever ok says.
    if (!f.cause.empty()) {
        out += ",\"cause\":";
        appendJsonText(out, f.cause);
    }
    out += '}';
    return out;
}

std::string eventLogLine(std::string_view event, std::string_view key, std::string_view value)
{
    std::string out = "{\"time\":\"";
    appendUtcNow(out);
    out += "\",\"event\":";
    appendJsonText(out, event);
    // Without a key the value is dropped too.
    if (!key.empty()) {
        out += ',';
        appendJsonText(out, key);
        out += ':';
        appendJsonText(out, value);
    }
    out += '}';
    return out;
}

} // namespace qrv::server
