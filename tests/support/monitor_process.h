#pragma once

// One started logvane process for end-to-end tests, with its standard error read through a
// pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

extern char** environ;

namespace testsupport {

// How a launcher may leave the monitor's process at its start.
struct Launch {
    bool close_standard_streams = false;  // 0, 1 and 2 closed
    bool block_stop_signals = false;      // SIGINT, SIGTERM and SIGHUP blocked
    uint64_t file_size_limit = 0;         // RLIMIT_FSIZE in bytes (0: none)
    std::string runtime_dir = "home";     // XDG_RUNTIME_DIR: "home" for the test's home, "" unset
    std::vector<std::string> args = {"--no-window"};  // the monitor's arguments
};

class Monitor {
public:
    Monitor(const std::string& exe, const testsupport::TempDir& home, const Launch& launch = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (launch.close_standard_streams) {
            for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t mask;
        sigemptyset(&mask);
        if (launch.block_stop_signals) {
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask, signal_number);
        }
        posix_spawnattr_setsigmask(&attr, &mask);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> env_text = {"HOME=" + home.Path(), "PATH=/usr/bin:/bin"};
        if (!launch.runtime_dir.empty()) {
            env_text.push_back("XDG_RUNTIME_DIR=" +
                               (launch.runtime_dir == "home" ? home.Path() : launch.runtime_dir));
        }
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                entry.rfind("PATH=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
                env_text.push_back(entry);
            }
        }
        std::vector<char*> env;
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        // A file size limit is set by prlimit, which then runs the monitor in its place.
        std::vector<std::string> args = launch.args;
        args.insert(args.begin(), exe);
        if (launch.file_size_limit > 0) {
            args.insert(args.begin(), {"/usr/bin/prlimit",
                                       "--fsize=" + std::to_string(launch.file_size_limit), "--"});
        }
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), env.data()) != 0) {
            m_pid = -1;
        }
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_stderr = fds[0];
    }
    ~Monitor() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_stderr >= 0) ::close(m_stderr);
    }

    // Reads standard error until a line end, the end of the stream or `limit`.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_err.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd entry{m_stderr, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
            char bytes[512];
            const ssize_t got = ::read(m_stderr, bytes, sizeof(bytes));
            if (got <= 0) break;
            m_err.append(bytes, static_cast<size_t>(got));
        }
        const size_t end_of_line = m_err.find('\n');
        std::string line = m_err.substr(0, end_of_line);
        m_err.erase(0, end_of_line == std::string::npos ? m_err.size() : end_of_line + 1);
        return line;
    }
    // Exit status after the process ended (waits up to `limit`); -1 if it did not end,
    // 128 + signal when a signal ended it.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_status;
    }
    void Signal(int signal_number) {
        if (m_pid > 0) ::kill(m_pid, signal_number);
    }
    bool Started() const { return m_pid > 0 || m_status >= 0; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    int m_stderr = -1;
    std::string m_err;
};

// The content of the one log file in `home`/Log/`dir`; empty when there is none or more than one.
inline std::string ReadOnlyLog(const TempDir& home, const std::string& dir) {
    std::vector<std::string> names;
    UtilsLib::ListFilesIn(home / ("Log/" + dir), "*.log", names);
    return names.size() == 1 ? TempDir::Read(home / ("Log/" + dir + "/" + names[0])) : "";
}

}  // namespace testsupport
