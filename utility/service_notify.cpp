/*
 * Sends one datagram to the Unix socket named in the environment, with a new socket for each call
 * and no state kept between calls.
 */
#include "utility/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "utility/unique_fd.h"

namespace UtilsLib {

bool NotifyServiceManager(std::string_view state) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || *name == '\0') return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(name);
    // A path must be absolute; "@name" is an abstract name, whose "@" stands for a NUL byte.
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@') address.sun_path[0] = '\0';
    // The size is part of an abstract name, so it must be exact: "@abc" adds 4 bytes, while the
    // path "/abc" adds 5 with its ending NUL.
    const auto address_size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/' ? 1 : 0));
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return false;
    // MSG_DONTWAIT makes a full receiver queue an error instead of a wait.
    const ssize_t sent = ::sendto(fd.Get(), state.data(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), address_size);
    return sent == static_cast<ssize_t>(state.size());
}

}  // namespace UtilsLib
