/*
 * Appends metrics to m_text in the Prometheus text format. A caller writes a family's header first
 * and then its samples; each sample goes through beginSample, which leaves the line open after a
 * space, then appendNumber and a line feed. histogram builds its bucket, sum and count lines from
 * the same pieces.
 */
#include "server/metrics/exposition.h"

#include <charconv>
#include <cmath>

namespace qrv::server {
namespace {

const char* typeName(Exposition::Type t)
{
    switch (t) {
    case Exposition::Type::Counter:
        return "counter";
    case Exposition::Type::Gauge:
        return "gauge";
    case Exposition::Type::Histogram:
        return "histogram";
    }
    // Reached only by a value outside the enumerators.
    return "untyped";
}

// In help texts a backslash and a line feed are escaped; in label values the double quote too.
void appendEscaped(std::string& out, std::string_view text, bool quote)
{
    for (const char ch : text) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '\n')
            out += "\\n";
        else if (quote && ch == '"')
            out += "\\\"";
        else
            out += ch;
    }
}

} // namespace

void Exposition::family(std::string_view name, Type type, std::string_view help)
{
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    appendEscaped(m_text, help, false);
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += ' ';
    m_text += typeName(type);
    m_text += '\n';
}

// `le` stands apart from the labels so that histogram can add one to the same set for each bucket;
// empty means none. Without labels or `le` the braces are left out.
void Exposition::beginSample(std::string_view name, Labels labels, std::string_view le)
{
    m_text += name;
    if (labels.size() || !le.empty()) {
        m_text += '{';
        bool first = true;
        for (const auto& [key, value] : labels) {
            if (!first)
                m_text += ',';
            first = false;
            m_text += key;
            m_text += "=\"";
            appendEscaped(m_text, value, true);
            m_text += '"';
        }
        if (!le.empty()) {
            if (!first)
                m_text += ',';
            m_text += "le=\"";
            // Not escaped, since histogram passes only formatted numbers or +Inf.
            m_text += le;
            m_text += '"';
        }
        m_text += '}';
    }
    m_text += ' ';
}

void Exposition::appendNumber(double value)
{
    // to_chars would spell these "nan" and "inf", not as the format does.
    if (std::isnan(value)) {
        m_text += "NaN";
        return;
    }
    if (std::isinf(value)) {
        m_text += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buffer[32];
    // Gives the shortest digits that read back as the same double, at most 24 characters, whatever
    // the locale.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    m_text.append(buffer, end);
}

void Exposition::appendNumber(std::uint64_t value)
{
    // The largest 64-bit value has 20 digits.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    m_text.append(buffer, end);
}

void Exposition::sample(std::string_view name, Labels labels, double value)
{
    beginSample(name, labels);
    appendNumber(value);
    m_text += '\n';
}

// Kept apart from the double overload so that counts above 2^53 stay exact.
void Exposition::sample(std::string_view name, Labels labels, std::uint64_t value)
{
    beginSample(name, labels);
    appendNumber(value);
    m_text += '\n';
}

// `cumulative` must hold boundCount + 1 running totals, the last one covering everything. With
// bounds 1 and 2 and totals 3, 5, 6, the lines read le="1" 3, le="2" 5, le="+Inf" 6 and a _count
// of 6.
void Exposition::histogram(std::string_view name, Labels labels, const double* bounds,
                           const std::uint64_t* cumulative, std::size_t boundCount, double sumSeconds)
{
    const std::string bucket = std::string(name) + "_bucket";
    char le[32];
    for (std::size_t i = 0; i < boundCount; ++i) {
        const auto end = std::to_chars(le, le + sizeof le, bounds[i]).ptr;
        beginSample(bucket, labels, std::string_view(le, static_cast<std::size_t>(end - le)));
        appendNumber(cumulative[i]);
        m_text += '\n';
    }
    beginSample(bucket, labels, "+Inf");
    appendNumber(cumulative[boundCount]);
    m_text += '\n';
    sample(std::string(name) + "_sum", labels, sumSeconds);
    sample(std::string(name) + "_count", labels, cumulative[boundCount]);
}

} // namespace qrv::server
