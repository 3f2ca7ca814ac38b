#pragma once

// Child processes for tests, all started the same way: posix_spawn with an explicit argument
// list and an explicit environment (never fork in the test process, which may run threads and
// Qt), optional redirection of the standard streams, a bounded wait and a kill on destruction.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// Environment variables to set, or with nullopt to remove.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment ("NAME=value" entries) with `changes` applied.
inline std::vector<std::string> EnvironmentWith(const EnvChanges& changes = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (changes.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// Where one standard stream of the child goes.
struct Redirect {
    enum class Kind { kInherit, kFile, kPipe, kClose };
    Kind kind = Kind::kInherit;
    std::string path;     // kFile: created, truncated unless `append`
    bool append = false;  // kFile: written at the end of what is there

    static Redirect File(std::string path, bool append = false) {
        return {Kind::kFile, std::move(path), append};
    }
    static Redirect Pipe() { return {Kind::kPipe, {}, false}; }
    static Redirect Close() { return {Kind::kClose, {}, false}; }
};

struct ChildOptions {
    explicit ChildOptions(std::vector<std::string> argv_in,
                          std::vector<std::string> env_in = EnvironmentWith())
        : argv(std::move(argv_in)), env(std::move(env_in)) {}

    // argv[0] is the program: a path, or a name looked up in this process's PATH.
    std::vector<std::string> argv;
    // The child's whole environment, "NAME=value" each.
    std::vector<std::string> env;
    std::string cwd;                   // "" : this process's current folder
    Redirect in, out, err;             // stdin, stdout, stderr; a file named for both is
                                       // opened once; both to a pipe share one pipe
    std::vector<int> blocked_signals;  // the child's signal mask (otherwise empty)
};

// One started child. The destructor kills it (SIGKILL) and reaps it if it still runs.
class ChildProcess {
public:
    explicit ChildProcess(ChildOptions options) {
        using Kind = Redirect::Kind;
        int fds[2] = {-1, -1};
        const bool piped = options.out.kind == Kind::kPipe || options.err.kind == Kind::kPipe;
        if (piped && ::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const Redirect* streams[3] = {&options.in, &options.out, &options.err};
        for (int fd = 0; fd <= 2; ++fd) {
            const Redirect& r = *streams[fd];
            switch (r.kind) {
                case Kind::kInherit:
                    break;
                case Kind::kClose:
                    posix_spawn_file_actions_addclose(&actions, fd);
                    break;
                case Kind::kPipe:
                    posix_spawn_file_actions_adddup2(&actions, fds[1], fd);
                    break;
                case Kind::kFile:
                    if (fd == 2 && options.out.kind == Kind::kFile && options.out.path == r.path) {
                        posix_spawn_file_actions_adddup2(&actions, 1, 2);
                    } else {
                        const int flags =
                            fd == 0 ? O_RDONLY
                                    : O_WRONLY | O_CREAT | (r.append ? O_APPEND : O_TRUNC);
                        posix_spawn_file_actions_addopen(&actions, fd, r.path.c_str(), flags, 0600);
                    }
                    break;
            }
        }
        if (!options.cwd.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal_number : options.blocked_signals) sigaddset(&mask, signal_number);
        posix_spawnattr_setsigmask(&attr, &mask);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

        std::vector<char*> argv;
        for (std::string& arg : options.argv) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (std::string& entry : options.env) env.push_back(entry.data());
        env.push_back(nullptr);
        const bool search = options.argv[0].find('/') == std::string::npos;
        const int rc = search
                           ? posix_spawnp(&m_pid, argv[0], &actions, &attr, argv.data(), env.data())
                           : posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), env.data());
        if (rc != 0) m_pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (piped) {
            ::close(fds[1]);
            m_pipe = fds[0];
        }
    }
    ~ChildProcess() {
        Kill();
        if (m_pipe >= 0) ::close(m_pipe);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // True when the program was started (it may have ended since).
    bool Started() const { return m_pid > 0 || m_status >= 0; }
    // The process id while it runs (not yet reaped); -1 otherwise.
    pid_t Pid() const { return m_pid; }

    // Exit status once it ended within `limit`; 128 + signal when a signal ended it; -1 when it
    // still runs (or never started).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_signaled = !WIFEXITED(status);
                m_status = m_signaled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_status;
    }
    void Signal(int signal_number) const {
        if (m_pid > 0) ::kill(m_pid, signal_number);
    }
    // SIGKILL, then reaps it.
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        m_signaled = true;
        m_status = 128 + SIGKILL;
    }
    // True once a signal ended it.
    bool Signaled() const { return m_signaled; }

    // From the pipe: the next line without its end, read until a line end, the end of the
    // stream or `limit`.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_read.find('\n') == std::string::npos && ReadSome(end)) {
        }
        const size_t end_of_line = m_read.find('\n');
        std::string line = m_read.substr(0, end_of_line);
        m_read.erase(0, end_of_line == std::string::npos ? m_read.size() : end_of_line + 1);
        return line;
    }
    // From the pipe: everything until the end of the stream, or what came within `limit`.
    std::string ReadAll(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (ReadSome(end)) {
        }
        return std::exchange(m_read, {});
    }

private:
    // Appends what the pipe holds, waiting for it until `end`; false at the end of the stream,
    // on an error or after `end`.
    bool ReadSome(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd entry{m_pipe, POLLIN, 0};
        if (m_pipe < 0 || left.count() <= 0 ||
            ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char bytes[4096];
        const ssize_t got = ::read(m_pipe, bytes, sizeof(bytes));
        if (got <= 0) return false;
        m_read.append(bytes, static_cast<size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_status = -1;
    bool m_signaled = false;
    int m_pipe = -1;
    std::string m_read;
};

// Runs `argv` to its end in `cwd` ("" : the current folder) with this process's environment,
// standard output and error together in `output` when given (through a file, so that a
// grandchild that keeps the streams open cannot hold the caller). The exit status, or -1 when
// it did not start or a signal ended it.
inline int RunChild(const std::vector<std::string>& argv, const std::string& cwd = "",
                    std::string* output = nullptr) {
    ChildOptions options(argv);
    options.cwd = cwd;
    std::string out_path;
    if (output) {
        const char* base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/child-output-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::close(fd);
            out_path = name;
            options.out = options.err = Redirect::File(out_path);
        }
    }
    ChildProcess child(std::move(options));
    const int status = child.Started() ? child.Wait(std::chrono::hours(24)) : -1;
    if (output) {
        std::ifstream in(out_path, std::ios::binary);
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!out_path.empty()) ::unlink(out_path.c_str());
    }
    return child.Signaled() ? -1 : status;
}

}  // namespace testsupport
