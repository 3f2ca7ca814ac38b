/*
 * Opens, reads and answers on one non-blocking IPv4 UDP socket, and can drain many datagrams with
 * a single system call. Opening first tries a socket handed in from before a restart and otherwise
 * creates, enlarges and binds a new one; a failure after the first check closes what was made and
 * records a reason. The open flag is stored last with release order, so a thread that sees it set
 * also sees the sizes and the port. Single and batch receives share the remembered sender, which
 * is where a reply goes.
 */
#include "reception/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

CUDPSocket::~CUDPSocket() { Close(); }

// The buffer sizes are left as they were, so they can still be read after a bind has failed.
void CUDPSocket::CloseSocket() {
    m_fd.Reset();
    m_open.store(false, std::memory_order_release);
}

// Callers build `why` from errno as an argument, so the text is complete before closing the socket
// here can change errno.
int CUDPSocket::FailOpen(int status, std::string why) {
    CloseSocket();
    std::lock_guard<std::mutex> hold(m_open_error_lock);
    m_open_error = std::move(why);
    return status;
}

std::string CUDPSocket::GetOpenError() const {
    std::lock_guard<std::mutex> hold(m_open_error_lock);
    return m_open_error;
}

void CUDPSocket::SetAddress(std::string_view address, int port) {
    if (IsOpen()) CloseSocket();
    m_address = std::string(address);
    m_port = port;
}

void CUDPSocket::Close() { CloseSocket(); }

void CUDPSocket::SetInherited(UtilsLib::UniqueFd fd) { m_handed_in.Reset(fd.Release()); }

UtilsLib::UniqueFd CUDPSocket::Release() {
    // The flag goes down before the descriptor leaves, so IsOpen() does not report a socket that
    // has already been given away.
    m_open.store(false, std::memory_order_release);
    return UtilsLib::UniqueFd(m_fd.Release());
}

namespace {

// The IPv4 address of `text`: dotted form first, else a host name lookup restricted to IPv4.
// On failure `why` says what the lookup reported.
bool ResolveIpv4(const std::string& text, in_addr& out, std::string& why) {
    if (::inet_pton(AF_INET, text.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The resolver reports through its own status codes, which is why its text comes from
    // gai_strerror and not from SystemError.
    const int status = ::getaddrinfo(text.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr) {
        why = status != 0 ? ::gai_strerror(status) : "no IPv4 address";
        return false;
    }
    // Only the first address found is used; it is copied out before the list that holds it is
    // freed.
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// The system's text for errno value `error`.
std::string SystemError(int error) {
    // The returned text is copied into the std::string before `buffer` goes out of scope.
    char buffer[256];
    // The GNU strerror_r: returns the text, which may or may not be in `buffer`.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// `fallback` stands in when the size cannot be read: a new socket passes its first reading for the
// second, so a failed query looks like no enlargement.
int ReadRecvBuf(int fd, int fallback) {
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, &length) != 0) return fallback;
    return value;
}

}  // namespace

bool CUDPSocket::KeepInherited() {
    // Taking the descriptor into a local owner means that each early return below closes it, and
    // that it is considered by one Open() only.
    UtilsLib::UniqueFd fd(m_handed_in.Release());
    if (!fd.Valid()) return false;
    // Only a socket of the kind and at the place this endpoint is configured for: a changed
    // address or port in the settings means a fresh bind (the inherited socket is closed).
    int domain = 0, type = 0, protocol = 0;
    socklen_t length = sizeof(int);
    const int s = fd.Get();
    if (::getsockopt(s, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_INET ||
        ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM ||
        ::getsockopt(s, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 ||
        protocol != IPPROTO_UDP) {
        return false;
    }
    in_addr address{};
    std::string why;
    sockaddr_in bound{};
    socklen_t bound_length = sizeof(bound);
    // Same masking as in Open(): 70000 & 0xFFFF is 4464, and 65536 becomes 0, which here accepts
    // whatever port the socket is bound to.
    const int port = m_port & 0xFFFF;
    // Both addresses are in network byte order and compare directly, while the port needs ntohs.
    // With 5588 configured, a socket bound to 5589 is refused.
    if (!ResolveIpv4(m_address, address, why) ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0 ||
        bound.sin_family != AF_INET || bound.sin_addr.s_addr != address.s_addr ||
        (port != 0 && ntohs(bound.sin_port) != port)) {
        return false;
    }
    // The present flags are read first so that adding O_NONBLOCK keeps the others. Close-on-exec
    // has to be set again because a descriptor that survived an exec did not have it.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(s, F_SETFD, FD_CLOEXEC) != 0) {
        return false;
    }
    // The buffer was enlarged by the process that bound the socket; ask again in case the
    // system's limit changed since.
    m_recv_buf_before.store(ReadRecvBuf(s, 0), std::memory_order_release);
    const int wanted = RECV_BUFFER_REQUEST;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    m_recv_buf_after.store(ReadRecvBuf(s, 0), std::memory_order_release);
    m_local = bound;
    m_bound_port.store(ntohs(bound.sin_port), std::memory_order_release);
    // Ownership moves to the member only after all checks have passed; Open() then raises the
    // flags.
    m_fd.Reset(fd.Release());
    return true;
}

int CUDPSocket::Open() {
    if (IsOpen() || m_fd.Valid()) CloseSocket();
    {
        std::lock_guard<std::mutex> hold(m_open_error_lock);
        m_open_error.clear();
    }
    m_inherited.store(false, std::memory_order_release);
    // This returns before the handed-in socket is looked at, so that socket stays in place for a
    // later Open() with an address.
    if (m_address.empty()) return FailOpen(kOpenNoAddress, "no address to bind to");
    if (KeepInherited()) {
        m_inherited.store(true, std::memory_order_release);
        m_open.store(true, std::memory_order_release);
        return kOpenOk;
    }

    // Asking for close-on-exec at creation leaves no moment in which another thread could fork and
    // exec with the descriptor still inheritable.
    m_fd.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!m_fd.Valid()) return FailOpen(kOpenNoSocket, "socket: " + SystemError(errno));
    const int fd = m_fd.Get();

    const int before = ReadRecvBuf(fd, 0);
    m_recv_buf_before.store(before, std::memory_order_release);
    // Sizing comes before bind, so the larger buffer is in place when the first datagram can
    // arrive. The call's result is not needed: the system caps the request, and reading the size
    // back shows the outcome. With a limit of 1,000,000 the value read is 2,000,000.
    const int wanted = RECV_BUFFER_REQUEST;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    m_recv_buf_after.store(ReadRecvBuf(fd, before), std::memory_order_release);
    // Without it the drops are still read through SO_MEMINFO, only less promptly.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof(on));

    const int port = m_port & 0xFFFF;
    const std::string where = m_address + ":" + std::to_string(port);
    in_addr address{};
    if (std::string why; !ResolveIpv4(m_address, address, why)) {
        return FailOpen(kOpenBadAddress, "address " + m_address + ": " + why);
    }
    // Clears what an earlier Open() may have left, including the padding bytes of the structure.
    std::memset(&m_local, 0, sizeof(m_local));
    m_local.sin_family = AF_INET;
    m_local.sin_port = htons(static_cast<uint16_t>(port));
    m_local.sin_addr = address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&m_local), sizeof(m_local)) != 0) {
        return FailOpen(kOpenBindFailed, "bind " + where + ": " + SystemError(errno));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return FailOpen(kOpenNonBlocking,
                        "non-blocking mode on " + where + ": " + SystemError(errno));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    // For port 0 the system picks the port at bind, so the number has to be asked for afterwards.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        m_bound_port.store(ntohs(bound.sin_port), std::memory_order_release);
    }
    // Stored last: the acquire load in IsOpen() pairs with this, making the sizes and port written
    // above visible to the window thread.
    m_open.store(true, std::memory_order_release);
    return kOpenOk;
}

int CUDPSocket::Receive(char* buffer, size_t capacity) {
    if (!m_fd.Valid()) return -1;
    socklen_t length = sizeof(m_sender);
    // A datagram longer than `capacity` is cut and its rest is lost. An empty datagram returns 0,
    // while an empty queue returns -1 because the socket does not block.
    const ssize_t got = ::recvfrom(m_fd.Get(), buffer, capacity, 0,
                                   reinterpret_cast<sockaddr*>(&m_sender), &length);
    return got < 0 ? -1 : static_cast<int>(got);
}

void CUDPSocket::ReplyToSender(const char* bytes, size_t count) { SendTo(bytes, count, m_sender); }

void CUDPSocket::SendTo(const char* bytes, size_t count, const sockaddr_in& to) {
    if (!m_fd.Valid()) return;
    [[maybe_unused]] ssize_t sent =
        ::sendto(m_fd.Get(), bytes, count, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

bool CUDPSocket::WaitReadable(int timeout_ms, int wake_fd) {
    // poll() skips entries whose descriptor is negative.
    pollfd entries[2] = {{m_fd.Get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // With neither descriptor, poll would have nothing to end an unlimited wait, so -1 returns at
    // once and only a positive time-out sleeps.
    if (!m_fd.Valid() && wake_fd < 0) {
        if (timeout_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return false;
    }
    // Only the socket's own entry counts. If `wake_fd` alone becomes readable, poll returns 1 but
    // the result is false; if both are ready it is true. Nothing is read from `wake_fd` here, so
    // it stays readable until the caller drains it.
    return ::poll(entries, 2, timeout_ms) > 0 && (entries[0].revents & POLLIN) != 0;
}

std::optional<uint32_t> CUDPSocket::ReadDropCount() const {
    if (!m_fd.Valid()) return std::nullopt;
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof(info);
    // The system writes back how many bytes it filled. The drop count is at index 8, so more than
    // 32 bytes must have come back, or the zero from the initialiser would pass for a real count.
    if (::getsockopt(m_fd.Get(), SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof(uint32_t)) {
        return std::nullopt;
    }
    return info[SK_MEMINFO_DROPS];
}

namespace {

// Room for the one control message SO_RXQ_OVFL adds (a uint32_t), aligned for cmsghdr.
union DropControl {
    char bytes[CMSG_SPACE(sizeof(uint32_t))];
    cmsghdr align;
};

}  // namespace

// The headers point into the other four members, so none of these may be resized or reallocated
// once the constructor has linked them.
struct CRecvBatch::Impl {
    std::unique_ptr<char[]> data;  // slots × (capacity + 1), uninitialised on purpose
    std::vector<mmsghdr> headers;
    std::vector<iovec> vectors;
    std::vector<sockaddr_in> senders;
    std::vector<DropControl> controls;
};

CRecvBatch::CRecvBatch(size_t slots, size_t capacity)
    : m_slots(slots == 0 ? 1 : slots), m_capacity(capacity), m_impl(std::make_unique<Impl>()) {
    // new char[] leaves the pages untouched, so only the bytes that datagrams fill are resident.
    m_impl->data.reset(new char[m_slots * (m_capacity + 1)]);
    m_impl->headers.resize(m_slots);
    m_impl->vectors.resize(m_slots);
    m_impl->senders.resize(m_slots);
    m_impl->controls.resize(m_slots);
    for (size_t i = 0; i < m_slots; ++i) {
        // Slots lie capacity + 1 bytes apart: with a capacity of 64, slot 2 starts at byte 130.
        // The length given to the system leaves out the extra byte, so a full datagram cannot take
        // the place of its NUL.
        m_impl->vectors[i].iov_base = m_impl->data.get() + i * (m_capacity + 1);
        m_impl->vectors[i].iov_len = m_capacity;
        msghdr& h = m_impl->headers[i].msg_hdr;
        h.msg_name = &m_impl->senders[i];
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_iov = &m_impl->vectors[i];
        h.msg_iovlen = 1;
        h.msg_control = m_impl->controls[i].bytes;
        h.msg_controllen = sizeof(DropControl::bytes);
    }
}

CRecvBatch::~CRecvBatch() = default;

size_t CRecvBatch::Receive(CUDPSocket& socket) {
    if (!socket.m_fd.Valid()) return 0;
    Impl& d = *m_impl;
    // The kernel rewrites only these fields of the headers that the last call used.
    for (size_t i = 0; i < m_used; ++i) {
        // The system replaces the lengths with what it delivered. Without this reset, a slot that
        // got no control message would offer no room for one next time, and its drop count would
        // be missing.
        d.headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        d.headers[i].msg_hdr.msg_controllen = sizeof(DropControl::bytes);
        d.headers[i].msg_hdr.msg_flags = 0;
        d.headers[i].msg_len = 0;
    }
    const int got = ::recvmmsg(socket.m_fd.Get(), d.headers.data(), static_cast<unsigned>(m_slots),
                               MSG_DONTWAIT, nullptr);
    m_used = got > 0 ? static_cast<size_t>(got) : 0;
    if (got <= 0) return 0;
    for (int i = 0; i < got; ++i) {
        // The stored length is at most the capacity, so the NUL lands in the slot's own spare
        // byte.
        d.data[i * (m_capacity + 1) + d.headers[i].msg_len] = '\0';
    }
    // The last datagram's sender is what ReplyToSender answers, as with Receive().
    socket.m_sender = d.senders[got - 1];
    return m_used;
}

// `i` must be below the count the last Receive returned; it is not checked. The view points into
// the batch, so the next Receive may overwrite it.
std::string_view CRecvBatch::GetData(size_t i) const {
    return std::string_view(m_impl->data.get() + i * (m_capacity + 1), m_impl->headers[i].msg_len);
}

const sockaddr_in& CRecvBatch::GetSender(size_t i) const { return m_impl->senders[i]; }

uint32_t CRecvBatch::GetDropCount(size_t i) const {
    // The system adds the message only once it has dropped something for the socket.
    msghdr& h = m_impl->headers[i].msg_hdr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
            c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
            uint32_t count = 0;
            // Copied bytewise, since the payload of a control message need not be aligned for a
            // uint32_t.
            std::memcpy(&count, CMSG_DATA(c), sizeof(count));
            return count;
        }
    }
    return 0;
}
