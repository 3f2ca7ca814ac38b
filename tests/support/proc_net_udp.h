#pragma once

// The system's own view of a UDP socket, read from /proc/net/udp: an independent reader of
// the drop count that the monitor takes from its socket.
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace testsupport {

// What the system lists for one UDP socket.
struct UdpSocketState {
    uint64_t rx_queue = 0;  // bytes charged to the receive buffer now
    uint64_t drops = 0;     // datagrams dropped since the socket was made
};

// The state of the IPv4 UDP socket bound to 127.0.0.1:`port`; nothing when no such socket is
// listed.
inline std::optional<UdpSocketState> KernelUdpState(int port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the header
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local != wanted) continue;
        // "rem_address st tx_queue:rx_queue ..."; the drops count is the last column.
        std::string remote, state, queues, field, last;
        fields >> remote >> state >> queues;
        while (fields >> field) last = field;
        UdpSocketState found;
        found.rx_queue = std::stoull(queues.substr(queues.find(':') + 1), nullptr, 16);
        found.drops = std::stoull(last);
        return found;
    }
    return std::nullopt;
}

// The `drops` column of that socket.
inline std::optional<uint64_t> KernelUdpDrops(int port) {
    const auto state = KernelUdpState(port);
    return state ? std::optional<uint64_t>(state->drops) : std::nullopt;
}

}  // namespace testsupport
