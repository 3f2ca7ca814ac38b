/*
 * Converts between a forwarding URL and a checked transport, host and port. Both directions use
 * one scheme table, so an entry added there is read and written alike. Parsing removes the scheme,
 * splits host from port and checks each; a failure at any step gives std::nullopt instead of a
 * half-filled target.
 */
#include "relay/forward_target.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>

namespace {

struct Scheme {
    std::string_view prefix;
    CForwardTarget::Transport transport;
};
constexpr std::array<Scheme, 3> kSchemes = {{{"udp://", CForwardTarget::Transport::kUdp},
                                             {"tcp://", CForwardTarget::Transport::kTcp},
                                             {"relp://", CForwardTarget::Transport::kRelp}}};

bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        // std::isalnum is undefined for negative values, which a plain char can hold for bytes
        // above 0x7F.
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '-' && c != '.' && c != '_') return false;
    }
    // A leading '-' would read as an option wherever the name is passed on.
    return host.front() != '-' && host.front() != '.';
}

std::optional<int> ParsePort(std::string_view text) {
    // Five digits at most keep the sum below 100000, so it cannot overflow. Leading zeros count:
    // "00514" gives 514, "000514" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::string CForwardTarget::ToUrl() const {
    std::string url;
    for (const Scheme& scheme : kSchemes) {
        if (scheme.transport == transport) url = scheme.prefix;
    }
    // Without brackets the colons of an IPv6 address would run into the one before the port.
    if (host.find(':') != std::string::npos) {
        url += "[" + host + "]";
    } else {
        url += host;
    }
    return url + ":" + std::to_string(port);
}

std::optional<CForwardTarget> ParseForwardTarget(std::string_view url) {
    CForwardTarget target;
    bool matched = false;
    for (const Scheme& scheme : kSchemes) {
        if (url.substr(0, scheme.prefix.size()) == scheme.prefix) {
            target.transport = scheme.transport;
            url.remove_prefix(scheme.prefix.size());
            matched = true;
            break;
        }
    }
    if (!matched) return std::nullopt;

    std::string_view host;
    std::string_view port;
    if (!url.empty() && url.front() == '[') {
        const size_t close = url.find(']');
        if (close == std::string_view::npos || close + 1 >= url.size() || url[close + 1] != ':') {
            return std::nullopt;
        }
        // For "[::1]:514" close is 4: the host is the 3 characters from 1, the port starts at 6.
        host = url.substr(1, close - 1);
        port = url.substr(close + 2);
        in6_addr address{};
        const std::string host_text(host);
        if (::inet_pton(AF_INET6, host_text.c_str(), &address) != 1) return std::nullopt;
    } else {
        // The last colon splits, so "::1:80" gives the host "::1", which IsHostName refuses for
        // its colons: IPv6 needs brackets.
        const size_t colon = url.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = url.substr(0, colon);
        port = url.substr(colon + 1);
        if (!IsHostName(host)) return std::nullopt;
    }
    const std::optional<int> number = ParsePort(port);
    if (!number) return std::nullopt;
    target.host = std::string(host);
    target.port = *number;
    return target;
}
