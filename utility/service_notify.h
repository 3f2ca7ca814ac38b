#pragma once

#include <string_view>

// Tells a service manager (systemd's Type=notify) about the program's state: one datagram with
// `state` ("READY=1", "STOPPING=1") to the Unix socket named by $NOTIFY_SOCKET, written here
// without any library. A name starting with "@" is in the abstract namespace.
namespace UtilsLib {

// Sends `state` to $NOTIFY_SOCKET without waiting. False, doing nothing, when the variable is
// unset or empty; false when the name is unusable or the datagram could not be sent.
// Safe from any thread.
bool NotifyServiceManager(std::string_view state);

}  // namespace UtilsLib
