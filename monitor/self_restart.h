#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utility/unique_fd.h"

// The monitor's restart in place: the running process ends its run in order (every line
// written, the stop line), then replaces itself by a fresh start of its own executable with the
// same arguments (exec, so the process id, its service manager and its standard streams stay).
// Two descriptors cross the exec, each named by an environment variable: the bound UDP
// endpoint, so that datagrams sent meanwhile wait in it, and the single-instance lock, so that
// no other monitor can start in between. The new process takes each back (TakeHandedOver) and
// checks it before use.

// The environment variables that name the handed-over descriptors.
inline constexpr char kEndpointFdVariable[] = "LOGVANE_RESTART_UDP_FD";
inline constexpr char kLockFdVariable[] = "LOGVANE_RESTART_LOCK_FD";
// With the endpoint: the kernel's drop counter for it as the ending process last reported it.
inline constexpr char kEndpointDropsVariable[] = "LOGVANE_RESTART_UDP_DROPS";

// What a run returns instead of an exit status when it ended for a restart (no exit status is
// negative). The endpoint is handed over already; main then hands over the lock and execs.
inline constexpr int kRunRestart = -1;

// Lets `fd` survive exec (clears close-on-exec) and names it in the environment variable `name`;
// the descriptor is given up, to the exec. False, closing it, when that fails (the new process
// then opens its own).
bool HandOver(UtilsLib::UniqueFd fd, const char* name);

// The descriptor named by the environment variable `name`, if a restart handed one over: the
// variable is removed (so that programs started later do not see it) and close-on-exec set
// again. Invalid when there is none or the number names no open descriptor.
UtilsLib::UniqueFd TakeHandedOver(const char* name);

// HandOver of the endpoint, with the kernel's drop counter as last reported beside it.
bool HandOverEndpoint(UtilsLib::UniqueFd fd, uint32_t drop_reading);
// The drop counter reading handed over with the endpoint (the variable is removed); none when
// there is none or it is no number.
std::optional<uint32_t> TakeHandedOverDropReading();

// Replaces the process by its own executable (the file it was started from, as
// /proc/self/exe names it) with `args` after the program name. Returns only when that failed,
// with the reason ("execv /usr/bin/logvane: No such file or directory").
std::string ExecSelf(const std::vector<std::string>& args);
