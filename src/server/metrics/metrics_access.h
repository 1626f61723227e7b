#pragma once
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::server {

// Who may read /metrics: loopback always, and the addresses or networks of a setting
// ("10.0.0.5,192.168.1.0/24,2001:db8::/32"). An IPv4 address written as IPv6 (::ffff:a.b.c.d)
// counts as the IPv4 one.
class MetricsAccess {
public:
    MetricsAccess() = default;
    // Throws core::Error naming the entry that is not an address or a network.
    static MetricsAccess parse(const std::string& list);

    bool allows(std::string_view peer) const;

private:
    struct Network {
        std::array<std::uint8_t, 16> address{}; // IPv4 as its IPv6-mapped form
        int prefix = 128;
    };
    static bool toAddress(std::string_view text, std::array<std::uint8_t, 16>& out, bool& v4);
    static bool contains(const Network& n, const std::array<std::uint8_t, 16>& a);

    std::vector<Network> m_networks;
};

} // namespace qrv::server
