#pragma once

#include <optional>
#include <string>
#include <vector>

#include "relay/forward_target.h"

// Whether forwarding would feed the monitor's own endpoint: a udp:// target that reaches the
// UDP socket the monitor receives on (`bind_ip`:`port`, as the settings give them) sends every
// forwarded line back in, where it is written and forwarded again, without end.
//
// The target's host is resolved (a name such as "localhost" as the relay would resolve it),
// and it loops when any of its addresses is one the endpoint receives: `bind_ip` itself
// (0.0.0.0 as a target means this host, as 127.0.0.1 does), or, for an endpoint bound to
// 0.0.0.0, any address of this machine (the loopback network and `local_addresses`). IPv4
// addresses written as IPv6 (::ffff:a.b.c.d) count as IPv4. tcp:// and relp:// never loop (the
// monitor receives UDP only); a host that cannot be resolved is left to the relay.
// Returns the reason in words, for the user, or std::nullopt.
std::optional<std::string> FindForwardLoop(const CForwardTarget& target, const std::string& bind_ip,
                                           int port,
                                           const std::vector<std::string>& local_addresses);
