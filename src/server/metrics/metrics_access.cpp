/*
 * Decides by address who may read the metrics. Addresses of both families become the same 16
 * bytes, IPv4 in its mapped form, so that one prefix comparison serves them all. parse turns the
 * setting into networks, and allows puts the peer's text through the same conversion before it
 * tries loopback and then each network.
 */
#include "server/metrics/metrics_access.h"

#include "core/errors.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace qrv::server {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// The first 12 bytes are the prefix; the last four are room for the IPv4 address.
constexpr Bytes kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};

bool isLoopback(const Bytes& a)
{
    static constexpr Bytes v6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a == v6 || (std::memcmp(a.data(), kMappedPrefix.data(), 12) == 0 && a[12] == 127);
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool MetricsAccess::toAddress(std::string_view text, Bytes& out, bool& v4)
{
    // inet_pton reads up to a terminating zero, which a view does not promise.
    const std::string s(text);
    in_addr a4{};
    if (::inet_pton(AF_INET, s.c_str(), &a4) == 1) {
        out = kMappedPrefix;
        std::memcpy(out.data() + 12, &a4, 4);
        v4 = true;
        return true;
    }
    in6_addr a6{};
    if (::inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
        std::memcpy(out.data(), &a6, 16);
        v4 = false; // a prefix after it counts over all 128 bits
        return true;
    }
    return false;
}

bool MetricsAccess::contains(const Network& n, const Bytes& a)
{
    // Whole bytes first, then the bits left over: an IPv4 /20 is stored as 116, so 14 bytes are
    // compared and then byte 14 under the mask 0xf0.
    const int whole = n.prefix / 8;
    if (std::memcmp(n.address.data(), a.data(), static_cast<std::size_t>(whole)) != 0)
        return false;
    const int rest = n.prefix % 8;
    // With prefix 128 whole is 16, and reading a[16] would run past the array.
    if (rest == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (n.address[whole] & mask) == (a[whole] & mask);
}

MetricsAccess MetricsAccess::parse(const std::string& list)
{
    MetricsAccess access;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.empty())
            continue;
        const auto bad = [&] {
            return core::Error(
                QStringLiteral(
                    "--metrics-allow: \"%1\" não é um endereço IP nem uma rede (ENDEREÇO/PREFIXO).")
                    .arg(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()))));
        };
        const std::size_t slash = entry.find('/');
        Network n;
        bool v4 = false;
        if (!toAddress(entry.substr(0, slash), n.address, v4))
            throw bad();
        if (slash != std::string_view::npos) {
            const std::string_view digits = entry.substr(slash + 1);
            int prefix = -1;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
            // end must reach the last digit, so "24x" is refused and not read as 24.
            if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || prefix < 0 ||
                prefix > (v4 ? 32 : 128))
                throw bad();
            // The 96 bits of the mapped prefix come first, so /24 becomes 120. An entry without a
            // slash keeps 128, a single address.
            n.prefix = v4 ? prefix + 96 : prefix;
        }
        access.m_networks.push_back(n);
    }
    return access;
}

bool MetricsAccess::allows(std::string_view peer) const
{
    Bytes a{};
    bool v4 = false;
    if (!toAddress(peer, a, v4))
        return false;
    if (isLoopback(a))
        return true;
    for (const Network& n : m_networks)
        if (contains(n, a))
            return true;
    return false;
}

} // namespace qrv::server
