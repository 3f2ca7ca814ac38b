#include "utility/process_util.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "utility/file_util.h"
#include "utility/thread_start.h"

extern char** environ;

namespace UtilsLib {

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;  // an argument has begun (a quote begins one, even an empty one)
    bool quoted = false;
    for (const char c : command_line) {
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_argument) args.push_back(std::move(current));
            current.clear();
            in_argument = false;
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument) args.push_back(std::move(current));
    return args;
}

bool EnsureStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free number, which is `fd` while the lower ones are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) return false;
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return true;
}

namespace {

// The absolute form of `path` when it names a file (not a folder) that this process may execute.
std::string ExecutableAt(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
    if (::access(path.c_str(), X_OK) != 0) return "";
    return GetFullPath(path);
}

}  // namespace

std::string FindProgram(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return "";
    const std::string program(name);
    // The current folder comes first for a bare name as well: a user who names an editor
    // beside the monitor means that one, not one of the same name on the search path.
    const std::string here = ExecutableAt(program);
    if (!here.empty() || program.find('/') != std::string::npos) return here;
    std::string search_path;
    if (const char* path = std::getenv("PATH")) {
        search_path = path;
    } else {
        const size_t size = ::confstr(_CS_PATH, nullptr, 0);
        if (size > 0) {
            search_path.resize(size);
            ::confstr(_CS_PATH, search_path.data(), size);
            search_path.resize(size - 1);
        }
    }
    size_t begin = 0;
    for (;;) {
        const size_t end = search_path.find(':', begin);
        const std::string folder = search_path.substr(begin, end - begin);
        // An empty element names the current folder, which was looked at already.
        if (!folder.empty()) {
            const std::string found = ExecutableAt(AddBackslash(folder) + program);
            if (!found.empty()) return found;
        }
        if (end == std::string::npos) return "";
        begin = end + 1;
    }
}

namespace {

// Owns a posix_spawn attribute or file-action set for the duration of one start.
struct SpawnAttr {
    posix_spawnattr_t attr;
    bool ok = posix_spawnattr_init(&attr) == 0;
    ~SpawnAttr() {
        if (ok) posix_spawnattr_destroy(&attr);
    }
};
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ok = posix_spawn_file_actions_init(&actions) == 0;
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
    }
};

// Waits for the one child `pid` on a detached thread, so that it never stays a zombie and no
// process-wide SIGCHLD handling is needed.
void ReapInBackground(pid_t pid) {
    std::thread reaper;
    const bool started = StartThread(reaper, [pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    // Without a thread the child may stay a zombie until this process ends, which is better
    // than blocking the caller until the child is done.
    if (started) reaper.detach();
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    for (const auto& arg : argv) {
        if (arg.find('\0') != std::string::npos) return -1;
    }
    SpawnAttr attr;
    SpawnActions actions;
    if (!attr.ok || !actions.ok) return -1;
    // A new process group of its own (Ctrl-C in our terminal does not reach it), default
    // signal dispositions and an empty signal mask, whatever this process has set up for
    // itself (a blocked SIGTERM or an ignored SIGPIPE must not pass to the program).
    sigset_t empty_mask;
    sigset_t all_signals;
    sigemptyset(&empty_mask);
    sigfillset(&all_signals);
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (posix_spawnattr_setflags(&attr.attr, flags) != 0 ||
        posix_spawnattr_setpgroup(&attr.attr, 0) != 0 ||
        posix_spawnattr_setsigmask(&attr.attr, &empty_mask) != 0 ||
        posix_spawnattr_setsigdefault(&attr.attr, &all_signals) != 0) {
        return -1;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // No handle of this process passes to the program, not even one a library opened without
    // close-on-exec.
    if (posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3) != 0) return -1;
#endif
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH only when the name has no "/", and reports a program that
    // cannot be executed as an error rather than starting a child that fails.
    if (const int error =
            posix_spawnp(&pid, args[0], &actions.actions, &attr.attr, args.data(), environ)) {
        errno = error;
        return -1;
    }
    ReapInBackground(pid);
    return 0;
}

int RunProgram(std::string_view command_line) { return RunProgram(SplitCommandLine(command_line)); }

uint32_t GetTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace UtilsLib
