/*
 * Decides whether a forwarding target leads back to the endpoint the monitor receives on.
 * Transport and port are compared first, so a name is resolved only when both match. Each resolved
 * address is then reduced to an IPv4 number in host order and compared with the bound address, or
 * with this machine's addresses when the endpoint is bound to all. The first match ends the search
 * and is named in the message.
 */
#include "monitor/forward_loop.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The IPv4 address (host order) of a resolved address, also when written as IPv6
// (::ffff:a.b.c.d); std::nullopt for any other IPv6 address.
std::optional<uint32_t> Ipv4Of(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            uint32_t v4 = 0;
            std::memcpy(&v4, v6.s6_addr + 12, sizeof(v4));
            return ntohl(v4);
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> ParseIpv4(const std::string& text) {
    in_addr address{};
    // inet_pton takes dotted decimal only and resolves no names, so "localhost" gives std::nullopt
    // here.
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

std::string FormatIpv4(uint32_t address) {
    in_addr value{};
    value.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof(text));
    return text;
}

}  // namespace

std::optional<std::string> FindForwardLoop(const CForwardTarget& target, const std::string& bind_ip,
                                           int port,
                                           const std::vector<std::string>& local_addresses) {
    // A setting of 71124 becomes 5588, since 71124 - 65536 = 5588, and is compared and reported as
    // that.
    const int endpoint_port = port & 0xFFFF;  // the endpoint uses the low 16 bits
    if (target.transport != CForwardTarget::Transport::kUdp || target.port != endpoint_port) {
        return std::nullopt;
    }
    const std::optional<uint32_t> bound = ParseIpv4(bind_ip);
    if (!bound) return std::nullopt;
    constexpr uint32_t kAny = 0;
    constexpr uint32_t kLoopback = 0x7F000001;

    addrinfo hints{};
    // Both families are asked for, because a target may be written as a mapped IPv6 address.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(target.port);
    if (::getaddrinfo(target.host.c_str(), service.c_str(), &hints, &found) != 0) {
        return std::nullopt;
    }
    std::optional<uint32_t> hit;
    for (const addrinfo* entry = found; entry != nullptr && !hit; entry = entry->ai_next) {
        std::optional<uint32_t> address = Ipv4Of(entry->ai_addr);
        if (!address) continue;
        if (*address == kAny) address = kLoopback;  // a datagram to 0.0.0.0 stays on this host
        bool received = *address == *bound;
        if (*bound == kAny) {
            received =
                (*address >> 24) == 127 ||
                std::any_of(local_addresses.begin(), local_addresses.end(),
                            [&](const std::string& local) { return ParseIpv4(local) == address; });
        }
        if (received) hit = address;
    }
    ::freeaddrinfo(found);
    if (!hit) return std::nullopt;
    return target.ToUrl() + " reaches the monitor's own endpoint (" + FormatIpv4(*hit) +
           " to UDP " + bind_ip + ":" + std::to_string(endpoint_port) +
           " from the settings): every forwarded line would be received and forwarded again";
}
