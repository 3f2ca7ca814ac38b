#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "reception/syslog_intake.h"
#include "relay/forward_target.h"

// Forwarding of every logged line to a syslog collector, and the listeners of the syslog
// intake: the monitor's syslog options, configured on the command line only (--forward,
// --forward-queue, --syslog; see ParseMonitorOptions), never in the settings file.
struct CForwardConfig {
    std::optional<CForwardTarget> target;  // none: no forwarding
    size_t queue_mib = 64;                 // bound of the relay's queue, MiB of messages
    std::vector<SyslogListen> syslog;      // --syslog: at most one UDP and one TCP listener
};
