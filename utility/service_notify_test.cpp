/*
 * Tests the notification against a real datagram socket that the test binds itself, then against
 * names that cannot work. NOTIFY_SOCKET is set for each name in turn, because the function reads
 * it on each call.
 */
#include "utility/service_notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "utility/unique_fd.h"

namespace UtilsLib {
namespace {

// A datagram socket bound to `name` (a path, or "@name" in the abstract namespace), like the
// one a service manager listens on.
class NotifyListener {
public:
    explicit NotifyListener(const std::string& name) {
        m_fd.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        // Leaves out an ending NUL: in an abstract name it would count as part of the name, and
        // the sender's address would no longer match.
        const socklen_t size = offsetof(sockaddr_un, sun_path) + name.size();
        m_bound = ::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), size) == 0;
    }
    bool Bound() const { return m_bound; }
    // The next datagram, waiting at most a second; "" when none came.
    std::string Receive() {
        // Without a time limit a datagram that never came would hang the test instead of failing
        // it.
        timeval limit{1, 0};
        ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        char bytes[256];
        const ssize_t n = ::recv(m_fd.Get(), bytes, sizeof(bytes), 0);
        return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
    }

private:
    UniqueFd m_fd;
    bool m_bound = false;
};

TEST(ServiceNotifyTest, SendsStateToNotifySocket) {
    testsupport::TempDir dir;
    // Abstract names are not kept apart by a temporary folder, so the process id keeps
    // simultaneous test runs from colliding.
    const std::string names[] = {dir / "notify",
                                 "@logvane-notify-test-" + std::to_string(::getpid())};
    for (const std::string& name : names) {
        NotifyListener listener(name);
        ASSERT_TRUE(listener.Bound()) << name;
        testsupport::ScopedEnv notify_socket("NOTIFY_SOCKET", name.c_str());
        // Both are sent before either is read: the socket queues them, and each Receive() returns
        // one whole message in order.
        EXPECT_TRUE(NotifyServiceManager("READY=1")) << name;
        EXPECT_TRUE(NotifyServiceManager("STOPPING=1")) << name;
        EXPECT_EQ(listener.Receive(), "READY=1") << name;
        EXPECT_EQ(listener.Receive(), "STOPPING=1") << name;
    }
}

TEST(ServiceNotifyTest, NothingWithoutUsableSocket) {
    const std::string too_long = "/" + std::string(200, 'x');
    // Each name fails at a different point: empty, not absolute, no such socket when sending, 201
    // bytes being too long for sun_path, and the variable not set at all.
    for (const char* name : {"", "relative/notify", "/nonexistent-folder/notify", too_long.c_str(),
                             static_cast<const char*>(nullptr)}) {
        testsupport::ScopedEnv notify_socket("NOTIFY_SOCKET", name);
        EXPECT_FALSE(NotifyServiceManager("READY=1")) << (name ? name : "(unset)");
    }
}

}  // namespace
}  // namespace UtilsLib
