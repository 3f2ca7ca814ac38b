#pragma once

#include <string>

#include "utility/unique_fd.h"

// Exclusive, non-blocking lock that keeps a second monitor of the same user from starting:
// flock on Logvane_for_Mutex.lock in the user's runtime folder ($XDG_RUNTIME_DIR; when that is
// unset, as under cron, ssh or sudo, /run/user/<uid> if it is a folder that belongs to the
// user), else on /tmp/Logvane_for_Mutex-<uid>.lock; held until the object is destroyed or the
// process ends. The descriptor is close-on-exec.
class CInstanceLock {
public:
    CInstanceLock() = default;
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // The path of the lock file for this user.
    static std::string GetLockPath();
    // The same, with the system's runtime folders under `run_user_root` ("/run/user" in use).
    static std::string GetLockPath(const std::string& run_user_root);
    // True when this process now holds the lock; false when another holds it (or the lock
    // file cannot be opened: then starting is not safe either). After a restart it first takes
    // the lock handed over across exec (self_restart.h), when that descriptor is this user's
    // lock file.
    bool TryAcquire();
    // For a restart: lets the held lock survive exec, named in the environment. False when no
    // lock is held or it cannot be handed over (it is then released).
    bool HandOver();

private:
    UtilsLib::UniqueFd m_fd;  // the flocked lock file; closing it releases the lock
};
