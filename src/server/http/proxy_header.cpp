/*
 * Decodes the binary header a balancer sends ahead of a connection's own bytes. parse keeps no
 * state: it is given the bytes received so far, answers NeedMore until the whole header is in,
 * then reports how many bytes to drop and, for a proxied client, its address as a sockaddr.
 * looksLikeOne only compares first bytes, for either version.
 */
#include "server/http/proxy_header.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace qrv::server {
namespace {

constexpr char kSignature[] = "\r\n\r\n\0\r\nQUIT\n";
// The string holds a NUL, so its size comes from sizeof less the terminator; strlen would stop at
// 4.
static_assert(sizeof kSignature - 1 == ProxyHeader::kSignatureLength);

ProxyHeader::Result bad(const char* why)
{
    ProxyHeader::Result r;
    r.verdict = ProxyHeader::Verdict::Bad;
    r.why = why;
    return r;
}

unsigned byteAt(std::string_view s, std::size_t i)
{
    return static_cast<unsigned char>(s[i]);
}

} // namespace

// Compares only the bytes present, so a partial signature already counts; "POST" fails at its
// second letter against "PROXY ".
bool ProxyHeader::looksLikeOne(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    const std::size_t n = std::min(bytes.size(), kSignatureLength);
    if (std::memcmp(bytes.data(), kSignature, n) == 0)
        return true;
    constexpr std::string_view v1 = "PROXY "; // version 1, the text form
    const std::size_t m = std::min(bytes.size(), v1.size());
    return bytes.substr(0, m) == v1.substr(0, m);
}

ProxyHeader::Result ProxyHeader::parse(std::string_view bytes)
{
    const std::size_t have = std::min(bytes.size(), kSignatureLength);
    if (std::memcmp(bytes.data(), kSignature, have) != 0)
        return bad("no PROXY protocol v2 header");
    if (bytes.size() < 16)
        return {};
    const unsigned versionCommand = byteAt(bytes, 12);
    if ((versionCommand >> 4) != 2)
        return bad("PROXY protocol header of an unknown version");
    const unsigned command = versionCommand & 0xF;
    if (command > 1)
        return bad("PROXY protocol header with an unknown command");
    // Big-endian count of the bytes after the fixed 16: 0x00 0x0C gives 12, a header of 28 in all.
    const std::size_t length = (byteAt(bytes, 14) << 8) | byteAt(bytes, 15);
    // Tested before waiting for the rest, so an oversized header is refused at once.
    if (16 + length > kMaxLength)
        return bad("PROXY protocol header too long");
    if (bytes.size() < 16 + length)
        return {};
    Result r;
    // Set before the family is looked at, so Local results also tell how much to drop.
    r.length = 16 + length;
    if (command == 0) { // LOCAL: whatever addresses follow are not a client's
        r.verdict = Verdict::Local;
        return r;
    }
    const unsigned family = byteAt(bytes, 13);
    const char* body = bytes.data() + 16;
    if (family == 0x11 || family == 0x12) { // TCP or UDP over IPv4: source, destination, ports
        // Two 4-byte addresses and two 2-byte ports make 12; the source port sits at 8, already in
        // network order.
        if (length < 12)
            return bad("PROXY protocol header too short for its IPv4 addresses");
        auto* a = reinterpret_cast<sockaddr_in*>(&r.client);
        a->sin_family = AF_INET;
        std::memcpy(&a->sin_addr, body, 4);
        std::memcpy(&a->sin_port, body + 8, 2);
        r.clientLength = sizeof(sockaddr_in);
    } else if (family == 0x21 || family == 0x22) {
        // 16 + 16 + 2 + 2 = 36, with the source port at 32.
        if (length < 36)
            return bad("PROXY protocol header too short for its IPv6 addresses");
        auto* a = reinterpret_cast<sockaddr_in6*>(&r.client);
        a->sin6_family = AF_INET6;
        std::memcpy(&a->sin6_addr, body, 16);
        std::memcpy(&a->sin6_port, body + 32, 2);
        r.clientLength = sizeof(sockaddr_in6);
    } else {
        // PROXY with an unspecified (or a local socket) family: the balancer knows no client
        // address; the connection counts as the balancer's own.
        r.verdict = Verdict::Local;
        return r;
    }
    r.verdict = Verdict::Proxied;
    return r;
}

} // namespace qrv::server
