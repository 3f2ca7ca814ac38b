/*
 * Checks the URL parser from three sides: well-formed targets must give the expected parts and
 * survive the way back to text, near misses must be refused, and damaged input must at least
 * return. The cases are plain tables or loops, so a new form needs one more row.
 */
#include "relay/forward_target.h"

#include <gtest/gtest.h>

namespace {

using Transport = CForwardTarget::Transport;

TEST(ForwardTargetTest, ReadsTheThreeTransportsAndEveryHostForm) {
    struct Case {
        const char* url;
        Transport transport;
        const char* host;
        int port;
    };
    static const Case kCases[] = {
        {"udp://127.0.0.1:514", Transport::kUdp, "127.0.0.1", 514},
        {"tcp://logs.example.org:6514", Transport::kTcp, "logs.example.org", 6514},
        {"relp://collector:20514", Transport::kRelp, "collector", 20514},
        {"tcp://[::1]:1", Transport::kTcp, "::1", 1},
        {"udp://[fe80::1:2]:65535", Transport::kUdp, "fe80::1:2", 65535},
        {"relp://my_host-2:7", Transport::kRelp, "my_host-2", 7},
    };
    for (const Case& c : kCases) {
        const auto target = ParseForwardTarget(c.url);
        // Ends the test on failure, because the checks below dereference the target.
        ASSERT_TRUE(target) << c.url;
        EXPECT_EQ(target->transport, c.transport) << c.url;
        EXPECT_EQ(target->host, c.host) << c.url;
        EXPECT_EQ(target->port, c.port) << c.url;
        // Holds for URLs in the form ToUrl writes; a port such as "0514" would come back as "514".
        EXPECT_EQ(target->ToUrl(), c.url);
    }
}

TEST(ForwardTargetTest, RefusesAnythingElse) {
    static const char* const kBad[] = {
        "",
        "udp://",
        "udp://host",
        "udp://host:",
        "udp://:514",
        "http://host:80",
        "UDP://host:514",
        "tcp://host:0",
        "tcp://host:65536",
        "tcp://host:+80",
        "tcp://host:80x",
        "tcp://host:99999999999",
        "tcp://user@host:80",
        "tcp://host:80/path",
        "tcp://ho st:80",
        "tcp://-host:80",
        "tcp://[::1:80",
        "tcp://[::1]80",
        "tcp://[not-v6]:80",
        "tcp://::1:80",
        "relp://host:514 ",
        "udp://host:5\n14",
    };
    // The quotes make an empty URL or a trailing blank visible in the failure text.
    for (const char* url : kBad) EXPECT_FALSE(ParseForwardTarget(url)) << '"' << url << '"';
}

TEST(ForwardTargetTest, SurvivesEveryCutAndMangledByte) {
    const std::string good = "relp://[2001:db8::7]:20514";
    for (size_t size = 0; size <= good.size(); ++size) {
        (void)ParseForwardTarget(good.substr(0, size));
        for (size_t at = 0; at < size; ++at) {
            for (int byte : {0, int{':'}, int{'['}, int{']'}, 0xFF}) {
                std::string mangled = good.substr(0, size);
                mangled[at] = static_cast<char>(byte);
                (void)ParseForwardTarget(mangled);
            }
        }
    }
}

}  // namespace
