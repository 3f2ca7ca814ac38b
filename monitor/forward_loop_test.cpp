/*
 * Runs the loop check over a table of targets and endpoints, half of the concern being that
 * harmless targets are let through. Each row's URL goes through the real target parser before the
 * check, and where a reason comes back its text is examined too.
 */
#include "monitor/forward_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ForwardLoopTest, RefusesOnlyTargetsTheEndpointReceives) {
    struct Case {
        const char* name;
        const char* url;
        const char* bind_ip;
        int port;
        bool loops;
    };
    // The looping rows come first, then those that differ in one respect, such as port, address or
    // transport. The localhost row needs the machine's resolver to give 127.0.0.1.
    static const Case kCases[] = {
        {"the endpoint itself", "udp://127.0.0.1:5588", "127.0.0.1", 5588, true},
        {"localhost", "udp://localhost:5588", "127.0.0.1", 5588, true},
        {"0.0.0.0 means this host", "udp://0.0.0.0:5588", "127.0.0.1", 5588, true},
        {"IPv4 written as IPv6", "udp://[::ffff:127.0.0.1]:5588", "127.0.0.1", 5588, true},
        {"the port's low 16 bits", "udp://127.0.0.1:5588", "127.0.0.1", 5588 + 65536, true},
        {"an adapter address bound", "udp://192.0.2.7:5588", "192.0.2.7", 5588, true},
        {"any loopback address, bound to all", "udp://127.0.0.2:5588", "0.0.0.0", 5588, true},
        {"an adapter address, bound to all", "udp://192.0.2.7:5588", "0.0.0.0", 5588, true},
        {"another port", "udp://127.0.0.1:5589", "127.0.0.1", 5588, false},
        {"another loopback address", "udp://127.0.0.2:5588", "127.0.0.1", 5588, false},
        {"loopback, bound to an adapter", "udp://127.0.0.1:5588", "192.0.2.7", 5588, false},
        {"another machine, bound to all", "udp://198.51.100.1:5588", "0.0.0.0", 5588, false},
        {"IPv6 loopback: the endpoint is IPv4", "udp://[::1]:5588", "127.0.0.1", 5588, false},
        {"tcp: the monitor receives UDP only", "tcp://127.0.0.1:5588", "127.0.0.1", 5588, false},
        {"relp", "relp://localhost:5588", "127.0.0.1", 5588, false},
    };
    const std::vector<std::string> adapters = {"192.0.2.7"};
    for (const Case& c : kCases) {
        const std::optional<CForwardTarget> target = ParseForwardTarget(c.url);
        // The assertion ends the test at a URL that does not parse, because the target is
        // dereferenced next.
        ASSERT_TRUE(target) << c.name;
        const std::optional<std::string> why =
            FindForwardLoop(*target, c.bind_ip, c.port, adapters);
        EXPECT_EQ(why.has_value(), c.loops) << c.name;
        if (why) {
            // The message names the target and the endpoint with its port.
            EXPECT_NE(why->find(c.url), std::string::npos) << *why;
            // The fixed ":5588" also holds for the row with port 5588 + 65536, since the message
            // prints the port after its reduction to 16 bits.
            EXPECT_NE(why->find(std::string(c.bind_ip) + ":5588"), std::string::npos) << *why;
        }
    }
}

}  // namespace
