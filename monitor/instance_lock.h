#pragma once

#include <string>

#include "utility/unique_fd.h"

// Exclusive, non-blocking lock that keeps a second monitor of the same user from starting:
// flock on Logvane_for_Mutex.lock in the user's runtime folder ($XDG_RUNTIME_DIR when it names a
// folder; when it is unset or names no folder, as under cron, ssh or sudo, /run/user/<uid> if
// that is a folder that belongs to the user), else on /tmp/Logvane_for_Mutex-<uid>.lock; held
// until the object is destroyed or the process ends. The holder writes its process id into the
// file, so that a second start can name it. The descriptor is close-on-exec.
class CInstanceLock {
public:
    // What Acquire found.
    struct Result {
        enum class State {
            kAcquired,  // this process holds the lock now
            kHeld,      // another process holds it: a monitor of this user runs already
            kFailed,    // the lock file cannot be opened or locked: starting is not safe
        };
        State state = State::kFailed;
        long holder = 0;    // kHeld: the process id the holder wrote, 0 when not known
        std::string error;  // kFailed: names the lock file, its folder and the system's reason
    };

    CInstanceLock() = default;
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // The path of the lock file for this user.
    static std::string GetLockPath();
    // The same, with the system's runtime folders under `run_user_root` ("/run/user" in use).
    static std::string GetLockPath(const std::string& run_user_root);
    // Takes the lock without waiting; kAcquired again when this object holds it already. After a
    // restart it first takes the lock handed over across exec (self_restart.h), when that
    // descriptor is this user's lock file.
    [[nodiscard]] Result Acquire();
    // For a restart: lets the held lock survive exec, named in the environment. False when no
    // lock is held or it cannot be handed over (it is then released).
    bool HandOver();

private:
    UtilsLib::UniqueFd m_fd;  // the flocked lock file; closing it releases the lock
};
