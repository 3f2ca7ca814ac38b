#include "monitor/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "monitor/self_restart.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

std::string CInstanceLock::GetLockPath() { return GetLockPath("/run/user"); }

std::string CInstanceLock::GetLockPath(const std::string& run_user_root) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return UtilsLib::AddBackslash(runtime) + "Logvane_for_Mutex.lock";
    }
    // A start outside the desktop session (cron, ssh, sudo) has no XDG_RUNTIME_DIR, but the
    // session's runtime folder is still where the system keeps it: meet the session's lock
    // there. Only a real folder of this user counts (not a link, not someone else's).
    const uid_t uid = ::getuid();
    const std::string folder =
        UtilsLib::AddBackslash(run_user_root) + std::to_string(static_cast<unsigned>(uid));
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
        return folder + "/Logvane_for_Mutex.lock";
    }
    return UtilsLib::CStringUtil::Format("/tmp/Logvane_for_Mutex-%u.lock",
                                         static_cast<unsigned>(uid));
}

bool CInstanceLock::TryAcquire() {
    if (m_fd.Valid()) return true;
    // The lock lives with the open file description, which the exec kept: taking it on the
    // handed-over descriptor succeeds at once, where a fresh open would find it held.
    UtilsLib::UniqueFd inherited = TakeHandedOver(kLockFdVariable);
    struct stat held {};
    struct stat file {};
    if (inherited.Valid() && ::fstat(inherited.Get(), &held) == 0 &&
        ::lstat(GetLockPath().c_str(), &file) == 0 && held.st_dev == file.st_dev &&
        held.st_ino == file.st_ino && ::flock(inherited.Get(), LOCK_EX | LOCK_NB) == 0) {
        m_fd.Reset(inherited.Release());
        return true;
    }
    inherited.Reset();
    // O_NOFOLLOW: in the shared /tmp another user could plant a link to a file of ours.
    UtilsLib::UniqueFd fd(
        ::open(GetLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) return false;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    m_fd.Reset(fd.Release());
    return true;
}

bool CInstanceLock::HandOver() {
    return ::HandOver(UtilsLib::UniqueFd(m_fd.Release()), kLockFdVariable);
}
