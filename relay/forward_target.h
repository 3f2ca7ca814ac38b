#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the relay sends its messages: a transport and a collector's address.
struct CForwardTarget {
    enum class Transport { kUdp, kTcp, kRelp };
    Transport transport = Transport::kUdp;
    std::string host;  // a host name, an IPv4 address or an IPv6 address (without brackets)
    int port = 0;      // 1 to 65535

    // The target as the user wrote it: "tcp://host:port", IPv6 addresses in brackets.
    std::string ToUrl() const;
};

// Reads "udp://HOST:PORT", "tcp://HOST:PORT" or "relp://HOST:PORT" (scheme in lower case).
// HOST is a host name (letters, digits, '-', '.', '_'), an IPv4 address or an IPv6 address in
// brackets ("[::1]"); PORT is 1 to 65535 in decimal. Nothing else is accepted: no user part,
// path, query or blank. std::nullopt for anything that is not such a target.
std::optional<CForwardTarget> ParseForwardTarget(std::string_view url);
