#include "server/log/log_line.h"

#include "rpc/json_out.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace qrv::server {
namespace {

// A JSON string of UTF-8 text, as RapidJSON writes it.
void appendJsonText(std::string& out, std::string_view text)
{
    rpc::StringOut os(out);
    rpc::JsonWriter w(os);
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void appendJsonText(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendJsonText(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

template <typename T, typename... Format> void appendNumber(std::string& out, T value, Format... format)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, format...).ptr;
    out.append(buffer, end);
}

} // namespace

void appendUtcNow(std::string& out)
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    ::gmtime_r(&ts.tv_sec, &t);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
    out.append(text, n);
    char fraction[8];
    const int m = std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(ts.tv_nsec / 1000000));
    out.append(fraction, static_cast<std::size_t>(m));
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
    appendNumber(out, std::max(ms, 0.0), std::chars_format::fixed, 3);
    out += ",\"status\":";
    appendNumber(out, r.httpStatus);
    out += r.ok ? ",\"ok\":true" : ",\"ok\":false";
    if (!r.ok) {
        out += ",\"error\":";
        appendJsonText(out, r.error);
    }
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
