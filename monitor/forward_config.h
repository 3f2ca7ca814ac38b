#pragma once

#include <cstddef>
#include <optional>

#include "relay/forward_target.h"

// Forwarding of every logged line to a syslog collector. It is configured on the command line
// only (--forward, --forward-queue; see ParseMonitorOptions), never in the settings file.
struct CForwardConfig {
    std::optional<CForwardTarget> target;  // none: no forwarding
    size_t queue_mib = 64;                 // bound of the relay's queue, MiB of messages
};
