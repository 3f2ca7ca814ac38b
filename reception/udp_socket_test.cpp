/*
 * Exercises the UDP endpoint and the batch receiver against real kernel sockets, with test peers
 * as the other side. Most tests bind port 0 and ask for the port chosen, so they do not compete
 * for fixed numbers. Expected values come from the running system where they depend on it, such as
 * the buffer limit and the drop count. Waits for data carry a two-second limit, so a lost datagram
 * fails a check and does not hang the run.
 */
#include "reception/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/proc_net_udp.h"
#include "tests/support/test_peer.h"

namespace {

TEST(CUDPSocketTest, OpensOnLoopbackWithLargerBuffer) {
    CUDPSocket endpoint;
    EXPECT_FALSE(endpoint.IsOpen());
    // The sizes are 0 until Open() has measured them.
    EXPECT_EQ(endpoint.GetRecvBufBefore(), 0);
    endpoint.SetAddress("127.0.0.1", 0);
    ASSERT_EQ(endpoint.Open(), 0);
    EXPECT_TRUE(endpoint.IsOpen());
    EXPECT_GT(endpoint.GetLocalPort(), 0);
    EXPECT_GT(endpoint.GetRecvBufBefore(), 0);
    // Linux reports twice the size it granted, and grants at most net.core.rmem_max.
    int rmem_max = 0;
    // If the limit cannot be read, the value is 0 and neither branch below checks an exact size.
    std::ifstream("/proc/sys/net/core/rmem_max") >> rmem_max;
    if (rmem_max >= RECV_BUFFER_REQUEST) {
        // The request is 8 × 655,360 = 5,242,880 bytes, so a system that grants it in full reports
        // 10,485,760.
        EXPECT_EQ(endpoint.GetRecvBufAfter(), 2 * RECV_BUFFER_REQUEST);
    } else if (rmem_max > 0) {
        EXPECT_EQ(endpoint.GetRecvBufAfter(), 2 * rmem_max) << "as much as the system allows";
    }
    // Equality is allowed because the system's default may already be as large as its limit
    // permits.
    EXPECT_GE(endpoint.GetRecvBufAfter(), endpoint.GetRecvBufBefore());

    const int fd = endpoint.GetHandle();
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "no child may inherit the endpoint";
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    char buffer[16];
    EXPECT_LE(endpoint.Receive(buffer, sizeof(buffer)), 0) << "nothing waiting, no wait";

    endpoint.Close();
    EXPECT_FALSE(endpoint.IsOpen());
    EXPECT_FALSE(endpoint.IsValid());
}

TEST(CUDPSocketTest, OpenFailures) {
    testpeer::Peer holder;  // holds a port, as another program would
    const std::string taken = std::to_string(holder.Port());
    struct Case {
        const char* name;
        std::string address;
        int port;
        int status;
        std::string error;  // GetOpenError(); the resolver's own text follows a "...: " prefix
    };
    // "bad host!" fails as a dotted address and, with its blank and exclamation mark, as a host
    // name. The non-local case uses a range reserved for documentation, which a test machine is
    // not expected to own.
    const Case cases[] = {
        {"empty address", "", 0, CUDPSocket::kOpenNoAddress, "no address to bind to"},
        {"no address", "bad host!", 0, CUDPSocket::kOpenBadAddress, "address bad host!: ..."},
        {"port in use", "127.0.0.1", holder.Port(), CUDPSocket::kOpenBindFailed,
         "bind 127.0.0.1:" + taken + ": Address already in use"},
        {"address not local", "192.0.2.1", 0, CUDPSocket::kOpenBindFailed,
         "bind 192.0.2.1:0: Cannot assign requested address"},
    };
    for (const Case& c : cases) {
        CUDPSocket endpoint;
        endpoint.SetAddress(c.address, c.port);
        EXPECT_EQ(endpoint.Open(), c.status) << c.name;
        EXPECT_FALSE(endpoint.IsOpen()) << c.name;
        EXPECT_FALSE(endpoint.IsValid()) << c.name;
        const std::string why = endpoint.GetOpenError();
        // The resolver's wording varies between systems, so only the part before the dots is
        // compared. For "address bad host!: ..." that is the first 19 characters, and the actual
        // text must be longer than that.
        if (const size_t dots = c.error.rfind("..."); dots != std::string::npos) {
            EXPECT_EQ(why.substr(0, dots), c.error.substr(0, dots)) << c.name;
            EXPECT_GT(why.size(), dots) << c.name << ": the resolver's reason follows";
        } else {
            EXPECT_EQ(why, c.error) << c.name;
        }
        if (c.status == CUDPSocket::kOpenBindFailed) {
            // Sizing happens before bind, and closing after the failure does not reset the sizes.
            EXPECT_GT(endpoint.GetRecvBufAfter(), 0) << c.name << ": sizes are still known";
        }
    }

    // The reason is that of the last attempt: a later successful open clears it.
    CUDPSocket endpoint;
    // The same object is opened twice with unchanged settings; only the peer giving up its port
    // makes the second attempt succeed.
    endpoint.SetAddress("127.0.0.1", holder.Port());
    ASSERT_EQ(endpoint.Open(), CUDPSocket::kOpenBindFailed);
    EXPECT_NE(endpoint.GetOpenError(), "");
    holder.Close();
    ASSERT_EQ(endpoint.Open(), CUDPSocket::kOpenOk);
    EXPECT_EQ(endpoint.GetOpenError(), "");
}

TEST(CUDPSocketTest, UsesHostNamesAndTheLowSixteenPortBits) {
    CUDPSocket by_name;
    by_name.SetAddress("localhost", 0);
    EXPECT_EQ(by_name.Open(), 0) << "a host name is looked up when it is no dotted address";

    CUDPSocket wrapped;
    wrapped.SetAddress("127.0.0.1", 65536);
    ASSERT_EQ(wrapped.Open(), 0);
    EXPECT_GT(wrapped.GetLocalPort(), 0) << "65536 is port 0: the system chooses";

    {
        // The probe lives only in this block, so it no longer holds the port when `high` binds it
        // below.
        testpeer::Peer probe;
        if (!probe.Rebind(4464)) GTEST_SKIP() << "port 4464 is in use here";
    }
    CUDPSocket high;
    // 70000 - 65536 = 4464, the port whose availability was just tested.
    high.SetAddress("127.0.0.1", 70000);
    ASSERT_EQ(high.Open(), 0);
    EXPECT_EQ(high.GetLocalPort(), 4464);
}

TEST(CUDPSocketTest, ReceivesAndRepliesToTheSender) {
    CUDPSocket endpoint;
    endpoint.SetAddress("127.0.0.1", 0);
    ASSERT_EQ(endpoint.Open(), 0);
    testpeer::Peer peer;
    // The explicit length of 10 covers five letters, the NUL and four more letters; without it the
    // string would end at "hello" and the test would not show that NUL bytes pass through.
    peer.SendTo(endpoint.GetLocalPort(), std::string("hello\0tail", 10));
    ASSERT_TRUE(endpoint.WaitReadable(2000));
    char buffer[64];
    const int got = endpoint.Receive(buffer, sizeof(buffer));
    ASSERT_EQ(got, 10);
    EXPECT_EQ(std::string(buffer, got), std::string("hello\0tail", 10));
    endpoint.ReplyToSender("back", 4);
    EXPECT_EQ(peer.Receive(2000), "back");
}

TEST(CUDPSocketTest, BatchReceivesInOrderWithSenders) {
    CUDPSocket endpoint;
    endpoint.SetAddress("127.0.0.1", 0);
    ASSERT_EQ(endpoint.Open(), 0);
    testpeer::Peer a;
    testpeer::Peer b;
    const int total = 150;
    // Even numbers come from `a` and odd ones from `b`, so a datagram's number also tells which
    // sender port to expect.
    for (int i = 0; i < total; ++i) {
        (i % 2 == 0 ? a : b)
            .SendTo(endpoint.GetLocalPort(), std::string("n").append(std::to_string(i)));
    }
    // 150 datagrams exceed the 64 slots, so at least three calls are needed and slots get reused.
    // The capacity is above what a UDP datagram can carry, so nothing is cut.
    CRecvBatch batch(64, 102398);
    int seen = 0;
    // A time-out ends the loop early, and the count check after it then reports the loss.
    while (seen < total && endpoint.WaitReadable(2000)) {
        const size_t got = batch.Receive(endpoint);
        ASSERT_LE(got, 64u);
        // `seen` runs on across batches while `i` restarts, which checks the order over the whole
        // sequence.
        for (size_t i = 0; i < got; ++i, ++seen) {
            EXPECT_EQ(batch.GetData(i), "n" + std::to_string(seen));
            EXPECT_EQ(ntohs(batch.GetSender(i).sin_port), (seen % 2 == 0 ? a : b).Port());
            // Reading one past the end of the view is valid only because each slot reserves a byte
            // for the NUL.
            EXPECT_EQ(batch.GetData(i).data()[batch.GetData(i).size()], '\0');
        }
    }
    EXPECT_EQ(seen, total);
    EXPECT_EQ(batch.Receive(endpoint), 0u) << "nothing left, and no wait";
}

TEST(CUDPSocketTest, ReportsTheDropsTheSystemCounts) {
    CUDPSocket endpoint;
    endpoint.SetAddress("127.0.0.1", 0);
    ASSERT_EQ(endpoint.Open(), 0);
    const int port = endpoint.GetLocalPort();
    EXPECT_EQ(endpoint.ReadDropCount(), std::optional<uint32_t>(0));

    // Far more datagrams than the buffer holds (each costs it several hundred bytes), none
    // taken meanwhile.
    testpeer::Peer peer;
    // A queued datagram costs well over 256 bytes of buffer, so this many cannot fit: a reported
    // size of 425,984 gives 1,664 datagrams.
    const int sent = endpoint.GetRecvBufAfter() / 256;
    for (int i = 0; i < sent; ++i) peer.SendTo(port, "x" + std::to_string(i));
    const auto dropped = endpoint.ReadDropCount();
    ASSERT_TRUE(dropped);
    EXPECT_GT(*dropped, 0u);
    EXPECT_EQ(testsupport::KernelUdpDrops(port), std::optional<uint64_t>(*dropped));

    // What was queued came before the loss; the next datagram carries the whole count.
    CRecvBatch batch(256, 64);
    int received = 0;
    for (size_t got; (got = batch.Receive(endpoint)) > 0;) {
        // Each datagram carries the count from when it was queued, and the counter only grew, so
        // none may exceed the final figure.
        for (size_t i = 0; i < got; ++i) EXPECT_LE(batch.GetDropCount(i), *dropped);
        received += static_cast<int>(got);
    }
    // Each datagram sent was either queued or dropped: of 1,664 sent, 664 drops would leave
    // exactly 1,000 to receive.
    EXPECT_EQ(received + static_cast<int>(*dropped), sent);
    // The queue is empty by now, so this one fits and adds no drop; its count must equal the
    // earlier reading.
    peer.SendTo(port, "after");
    ASSERT_TRUE(endpoint.WaitReadable(2000));
    ASSERT_EQ(batch.Receive(endpoint), 1u);
    EXPECT_EQ(batch.GetData(0), "after");
    EXPECT_EQ(batch.GetDropCount(0), *dropped);
}

}  // namespace
