/*
 * Tests whether an X server answers by opening a plain socket to it and closing it again, without
 * speaking any X protocol. The display name is split into host and number first, and a malformed
 * name is turned down before any socket is made. A local display goes through a Unix socket,
 * another host through each of its resolved TCP addresses until one accepts. Failures travel as
 * errno values and become text only when the result is filled in.
 */
#include "monitor/display_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "utility/unique_fd.h"

namespace {

// Milliseconds allowed for each resolved address, not for the whole probe: a host with three
// silent addresses can take 6 seconds.
constexpr int kTcpWaitMs = 2000;

// An unset variable and one set to nothing both come back as "", so callers cannot tell them
// apart.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Connects a Unix stream socket to `path` (abstract when it starts with '\0'); 0 or errno.
int ConnectLocal(const std::string& path) {
    UtilsLib::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Keeping the path strictly shorter than the field leaves at least one zero byte of the
    // cleared struct behind it, which terminates a file system path.
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The length counts just the bytes of the path. In an abstract name every counted byte belongs
    // to the name, so passing the full struct size would ask for a different socket.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    return ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : errno;
}

}  // namespace

DisplayProbe ProbeXDisplay(const std::string& display) {
    DisplayProbe probe;
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos || colon + 1 >= display.size()) {
        probe.why = "not a display name";
        return probe;
    }
    std::string host = display.substr(0, colon);
    // For "localhost:10.0" the colon is at 9 and the dot at 12, giving two characters, "10".
    // Without a dot, find returns npos, and substr cuts the huge count at the end of the text.
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    // At most five digits also keeps the atoi below within the range of int.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        number.size() > 5) {
        probe.why = "not a display name";
        return probe;
    }
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        int error = ConnectLocal(std::string(1, '\0') + path);
        // When both attempts fail, the error reported is the one from the file system socket.
        if (error != 0) error = ConnectLocal(path);
        probe.reachable = error == 0;
        if (!probe.reachable) probe.why = std::strerror(error);
        return probe;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::atoi(number.c_str()));
    const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        probe.why = ::gai_strerror(lookup);
        return probe;
    }
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr && !probe.reachable; a = a->ai_next) {
        UtilsLib::UniqueFd fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd.Valid()) {
            error = errno;
            continue;
        }
        // A host that does not answer must not hold up the start for minutes.
        if (::connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0) {
            probe.reachable = true;
        } else if (errno != EINPROGRESS) {
            error = errno;
        } else {
            pollfd wait{fd.Get(), POLLOUT, 0};
            // This value stands if poll runs out of time or fails, so the address counts as timed
            // out. Once the socket is ready, getsockopt replaces it with the outcome of the
            // connect, 0 meaning connected.
            int so_error = ETIMEDOUT;
            socklen_t size = sizeof so_error;
            if (::poll(&wait, 1, kTcpWaitMs) == 1) {
                ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &so_error, &size);
            }
            probe.reachable = so_error == 0;
            error = so_error;
        }
    }
    ::freeaddrinfo(found);
    if (!probe.reachable) probe.why = std::strerror(error);
    return probe;
}

bool WindowWouldUseX() {
    const std::string platform = Env("QT_QPA_PLATFORM");
    return !Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty() &&
           (platform.empty() || platform == "xcb");
}
