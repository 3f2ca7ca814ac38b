/*
 * Receives syslog over UDP and TCP on one thread and passes it on as log lines. Start opens the
 * sockets, registers them with epoll and starts Loop, which drains datagrams, accepts peers and
 * reads connections. Datagrams go straight to TakeMessage, while TCP bytes pass through the
 * connection's own framer first. TakeMessage collects lines in m_routed, and CommitBatch hands
 * them to the message manager. Stop wakes and joins the thread before it closes what the thread
 * uses.
 */
#include "reception/syslog_intake.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "reception/receiver.h"
#include "reception/syslog_framer.h"
#include "utility/thread_start.h"

namespace {

// Datagrams taken per system call, and batches taken per round before the connections get a
// turn.
constexpr size_t kUdpSlots = 256;
// With 256 slots per batch, one round takes at most 16 * 256 = 4096 datagrams.
constexpr int kUdpBatchesPerRound = 16;
// A round that took at least this many datagrams means a flood; the thread then pauses
// kBusyPauseUs before the next wait, so that each wake-up takes a full batch instead of a few
// (the designed receiver does the same).
constexpr size_t kBusyDrain = 32;
constexpr int kBusyPauseUs = 500;
// Bytes read from a connection per round.
constexpr size_t kReadSize = 64 * 1024;
// Lines held back (their buffer was busy) beyond which the thread waits for the buffer.
constexpr size_t kMaxHeldLines = 65536;
// Bytes given to each datagram's slot: the designed receiver's, which no IPv4 datagram
// exceeds. The slots lie this far apart; a power of two (64 KiB) would put the start of every
// slot, where a short message lies, into the same few cache sets, so that reading a batch of
// messages would miss the cache where the designed receiver hits it.
constexpr size_t kUdpCapacity = RECV_CAPACITY;

// Tags of the epoll entries that are not connections.
constexpr uint64_t kWakeTag = 1;
// A connection's tag is the address of its Connection object, whose alignment rules out the values
// 1 to 3; the fixed tags must stay that small.
constexpr uint64_t kUdpTag = 2;
constexpr uint64_t kListenerTag = 3;

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The cast comes first so that the multiplication runs in 64 bits. Part milliseconds are cut off,
// not rounded: 1 s and 999999999 ns give 1999.
int64_t ToMilliseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Takes the error as a value, so the caller reads errno before the string work here can change it.
std::string SystemReason(const char* step, const SyslogListen& listen, int error) {
    return std::string(step) + " " + listen.ToUrl() + ": " + std::strerror(error);
}

}  // namespace

// The framer holds the unfinished message of one byte stream, so peers cannot share one. The
// object must stay at its address while it is registered, because epoll returns that address as
// its tag; the vector therefore holds pointers.
struct SyslogIntake::Connection {
    UtilsLib::UniqueFd fd;
    SyslogFramer framer;
};

std::string SyslogListen::ToUrl() const {
    return std::string(transport == Transport::kUdp ? "udp://" : "tcp://") + host + ":" +
           std::to_string(port);
}

SyslogIntake::SyslogIntake(CMsgManager& manager, SyslogRoutes routes)
    : m_manager(manager), m_maker(std::move(routes)) {}

SyslogIntake::~SyslogIntake() { Stop(); }

int SyslogIntake::GetPort(SyslogListen::Transport transport) const {
    if (transport == SyslogListen::Transport::kUdp) return m_udp_used ? m_udp.GetLocalPort() : 0;
    return m_tcp_port;
}

// Resolves the host to IPv4 and uses the first address found. The new socket belongs to a local
// UniqueFd until listen succeeds, so a failed step closes it on return and leaves m_listener as it
// was.
bool SyslogIntake::OpenTcp(const SyslogListen& listen, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(listen.host.c_str(), nullptr, &hints, &found);
    if (resolved != 0 || found == nullptr) {
        error = "resolve " + listen.ToUrl() + ": " + ::gai_strerror(resolved);
        if (found != nullptr) ::freeaddrinfo(found);
        return false;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof(address));
    ::freeaddrinfo(found);
    // getaddrinfo was given no service, so the address has no port until this line.
    address.sin_port = htons(static_cast<uint16_t>(listen.port));

    UtilsLib::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = SystemReason("socket", listen, errno);
        return false;
    }
    // SO_REUSEADDR lets a restart bind the port while old connections are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        error = SystemReason("bind", listen, errno);
        return false;
    }
    if (::listen(fd.Get(), SOMAXCONN) != 0) {
        error = SystemReason("listen", listen, errno);
        return false;
    }
    // Asks the socket for its port, because with port 0 the system chose it at bind. GetPort
    // returns this number.
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        m_tcp_port = ntohs(bound.sin_port);
    }
    m_listener.Reset(fd.Release());
    return true;
}

// Opens everything before the thread exists, so that errors reach the caller and Loop finds its
// descriptors ready. A failure part way calls Stop, which closes the sockets opened so far.
bool SyslogIntake::Start(const std::vector<SyslogListen>& listens, std::string& error) {
    if (m_thread.joinable()) {
        error = "the syslog intake runs already";
        return false;
    }
    for (const SyslogListen& listen : listens) {
        if (listen.transport == SyslogListen::Transport::kUdp) {
            m_udp.SetAddress(listen.host, listen.port);
            if (m_udp.Open() != CUDPSocket::kOpenOk) {
                error = m_udp.GetOpenError() + " (syslog " + listen.ToUrl() + ")";
                Stop();
                return false;
            }
            m_udp_used = true;
        } else if (!OpenTcp(listen, error)) {
            Stop();
            return false;
        }
    }
    m_epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
    m_wake_fd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_epoll.Valid() || !m_wake_fd.Valid()) {
        error = std::string("syslog intake: epoll or eventfd: ") + std::strerror(errno);
        Stop();
        return false;
    }
    // The entries are level-triggered: a socket with data left reports again at the next wait.
    // Loop relies on this, since it may leave a socket before it is empty.
    auto add = [this](int fd, uint64_t tag) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        ::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, fd, &event);
    };
    add(m_wake_fd.Get(), kWakeTag);
    if (m_udp_used) add(m_udp.GetHandle(), kUdpTag);
    if (m_listener.Valid()) add(m_listener.Get(), kListenerTag);
    // An earlier Stop leaves the flag true, and Loop would then end at once, so it is cleared
    // before the thread starts.
    m_stop.store(false);
    if (!UtilsLib::StartThread(m_thread, [this] { Loop(); })) {
        error = "syslog intake: no thread could be started";
        Stop();
        return false;
    }
    return true;
}

// Also cleans up after a failed Start, when there is no thread to join. The join must come first,
// because Loop uses the connections and descriptors released below.
void SyslogIntake::Stop() {
    if (m_thread.joinable()) {
        // The flag is set before the eventfd is written, so the woken thread finds it true.
        // Without the write, a wait with timeout -1 could last until the next packet.
        m_stop.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_wake_fd.Get(), &one, sizeof(one));
        m_thread.join();
    }
    // Drops the framers with any unfinished message in them; Finish runs only when a connection
    // ends in ReadConnection.
    m_connections.clear();
    m_listener.Reset();
    m_udp.Close();
    m_udp_used = false;
    m_tcp_port = 0;
    m_epoll.Reset();
    m_wake_fd.Reset();
}

// Adds the line to m_routed only; the channel buffers get it at the next CommitBatch. The counter
// is relaxed because it publishes no other data.
void SyslogIntake::TakeMessage(std::string_view message, const timespec& received) {
    std::string_view tail;
    const int channel = m_maker.MakeParts(message, received, m_line_head, tail);
    m_manager.AddLineToBatch(channel, m_line_head, tail, ToMilliseconds(received), m_routed);
    m_messages.fetch_add(1, std::memory_order_relaxed);
}

void SyslogIntake::Loop() {
    m_read_buffer.resize(kReadSize);
    if (m_udp_used) m_udp_batch = std::make_unique<CRecvBatch>(kUdpSlots, kUdpCapacity);
    constexpr int kMaxEvents = 64;
    epoll_event events[kMaxEvents];
    while (!m_stop.load(std::memory_order_relaxed)) {
        // Sleeping replaces the wait here: unread level-triggered sockets would make epoll_wait
        // return at once and the loop spin. The flag is still checked about every millisecond.
        if (m_manager.IsFileBacklogFull(m_routed)) {
            // The log files are far behind: read nothing until they catch up.
            m_manager.CommitBatch(m_routed, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Lines still held (their buffer was busy): look again soon even if nothing comes.
        const int timeout = m_routed.used != 0 ? 1 : -1;
        // On a signal epoll_wait returns -1; the event loop below then does nothing and the round
        // goes on to the commit.
        const int ready = ::epoll_wait(m_epoll.Get(), events, kMaxEvents, timeout);
        bool busy = false;
        for (int i = 0; i < ready; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag) {
                uint64_t count = 0;
                // Resets the eventfd's counter; left unread, it would report ready at every wait.
                [[maybe_unused]] ssize_t got = ::read(m_wake_fd.Get(), &count, sizeof(count));
            } else if (tag == kUdpTag) {
                busy = DrainUdp() >= kBusyDrain;
            } else if (tag == kListenerTag) {
                AcceptAll();
            } else {
                // epoll reports a descriptor at most once per wait, so no later entry in events
                // points to a connection freed here.
                auto* connection = reinterpret_cast<Connection*>(tag);
                if (!ReadConnection(*connection)) CloseConnection(connection);
            }
        }
        m_manager.CommitBatch(m_routed, m_routed.held >= kMaxHeldLines);
        if (busy) std::this_thread::sleep_for(std::chrono::microseconds(kBusyPauseUs));
    }
    // Hands over the lines still held before the thread ends, so that Stop does not lose them.
    m_manager.CommitBatch(m_routed, true);
}

size_t SyslogIntake::DrainUdp() {
    CRecvBatch& batch = *m_udp_batch;
    size_t taken = 0;
    for (int round = 0; round < kUdpBatchesPerRound; ++round) {
        // Checked before each batch, so a backlog that fills up during the round stops the reading
        // and leaves the rest in the kernel.
        if (m_manager.IsFileBacklogFull(m_routed)) return taken;
        const size_t got = batch.Receive(m_udp);
        if (got == 0) return taken;
        taken += got;
        // One time serves the whole batch, which saves a clock call per datagram.
        const timespec received = Now();
        for (size_t i = 0; i < got; ++i) {
            const std::string_view bytes = batch.GetData(i);
            if (!bytes.empty()) TakeMessage(bytes, received);
        }
        m_manager.CommitBatch(m_routed, m_routed.held >= kMaxHeldLines);
        // A batch that is not full means the socket was empty. With 300 datagrams waiting, the
        // rounds take 256 and 44, and no third call is made.
        if (got < batch.GetSlotCount()) return taken;
    }
    return taken;
}

void SyslogIntake::AcceptAll() {
    for (;;) {
        UtilsLib::UniqueFd fd(
            ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        // The listener is non-blocking, so accept4 fails once no peer is waiting, which ends the
        // loop.
        if (!fd.Valid()) return;
        // Accepting takes the peer off the queue even at the limit; left there, it would keep the
        // listener ready and wake the thread again and again.
        if (m_connections.size() >= kMaxConnections) continue;  // closed at once
        auto connection = std::make_unique<Connection>();
        connection->fd.Reset(fd.Release());
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = reinterpret_cast<uint64_t>(connection.get());
        // On failure the unique_ptr goes out of scope, which closes the socket.
        if (::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, connection->fd.Get(), &event) != 0) continue;
        m_connections.push_back(std::move(connection));
    }
}

// Reads once per round, at most 64 KiB, so a fast peer cannot keep the others waiting; what is
// left reports again at the next wait.
bool SyslogIntake::ReadConnection(Connection& connection) {
    const ssize_t got = ::read(connection.fd.Get(), m_read_buffer.data(), m_read_buffer.size());
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    const timespec received = Now();
    const SyslogFramer::OnMessage take = [this, &received](std::string_view message) {
        TakeMessage(message, received);
    };
    // Zero means the peer closed and a negative value that the read failed. Either way the
    // framer's last unfinished message is handed on before the caller frees the connection.
    if (got <= 0) {
        connection.framer.Finish(take);
        return false;
    }
    // All connections share m_read_buffer. That works because Feed copies the bytes into the
    // framer's own buffer before it returns.
    connection.framer.Feed(std::string_view(m_read_buffer.data(), static_cast<size_t>(got)), take);
    return true;
}

// Takes the descriptor out of epoll while it is still open, then erases the owning pointer, which
// closes it. The argument points to freed memory afterwards.
void SyslogIntake::CloseConnection(Connection* connection) {
    ::epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, connection->fd.Get(), nullptr);
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                       [connection](const std::unique_ptr<Connection>& c) {
                                           return c.get() == connection;
                                       }),
                        m_connections.end());
}
