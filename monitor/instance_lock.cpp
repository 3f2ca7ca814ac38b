#include "monitor/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "monitor/self_restart.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

std::string CInstanceLock::GetLockPath() { return GetLockPath("/run/user"); }

std::string CInstanceLock::GetLockPath(const std::string& run_user_root) {
    // A variable that names no folder (a session that ended, a typing error) is taken as unset,
    // so that the monitor still starts and still meets the session's lock where it can.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && UtilsLib::IsFolder(runtime)) {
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

namespace {

// The process id written at the start of the lock file by its holder; 0 when there is none.
long ReadHolder(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
    if (got <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && *end == '\n' && pid > 0 ? pid : 0;
}

}  // namespace

CInstanceLock::Result CInstanceLock::Acquire() {
    using State = Result::State;
    if (m_fd.Valid()) return {State::kAcquired, 0, {}};
    const std::string path = GetLockPath();
    // The lock lives with the open file description, which the exec kept: taking it on the
    // handed-over descriptor succeeds at once, where a fresh open would find it held.
    UtilsLib::UniqueFd inherited = TakeHandedOver(kLockFdVariable);
    struct stat held {};
    struct stat file {};
    if (inherited.Valid() && ::fstat(inherited.Get(), &held) == 0 &&
        ::lstat(path.c_str(), &file) == 0 && held.st_dev == file.st_dev &&
        held.st_ino == file.st_ino && ::flock(inherited.Get(), LOCK_EX | LOCK_NB) == 0) {
        m_fd.Reset(inherited.Release());
        return {State::kAcquired, 0, {}};
    }
    inherited.Reset();
    auto failed = [&path](const char* what, int error) {
        return Result{State::kFailed, 0,
                      UtilsLib::CStringUtil::Format(
                          "cannot %s the lock file %s in %s: %s", what, path.c_str(),
                          UtilsLib::GetPathFolder(path).c_str(), std::strerror(error))};
    };
    // O_NOFOLLOW: in the shared /tmp another user could plant a link to a file of ours.
    UtilsLib::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) return failed("open", errno);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return failed("lock", errno);
        return {State::kHeld, ReadHolder(fd.Get()), {}};
    }
    // The process id is only a hint for a second start; the lock holds without it.
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd.Get(), 0) == 0)
        (void)UtilsLib::PWriteAll(fd.Get(), pid.data(), pid.size(), 0);
    m_fd.Reset(fd.Release());
    return {State::kAcquired, 0, {}};
}

bool CInstanceLock::HandOver() {
    return ::HandOver(UtilsLib::UniqueFd(m_fd.Release()), kLockFdVariable);
}
