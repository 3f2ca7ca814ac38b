#pragma once

// One started logvane process for end-to-end tests, with its standard error read through a
// pipe.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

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
    Monitor(const std::string& exe, const testsupport::TempDir& home, const Launch& launch = {})
        : m_child(Options(exe, home, launch)) {}

    // Reads standard error until a line end, the end of the stream or `limit`.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return m_child.ReadLine(limit);
    }
    // Exit status after the process ended (waits up to `limit`); -1 if it did not end,
    // 128 + signal when a signal ended it.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return m_child.Wait(limit);
    }
    void Signal(int signal_number) { m_child.Signal(signal_number); }
    bool Started() const { return m_child.Started(); }
    pid_t Pid() const { return m_child.Pid(); }

private:
    static ChildOptions Options(const std::string& exe, const testsupport::TempDir& home,
                                const Launch& launch) {
        // The test's environment without its display, so that the monitor runs windowless.
        EnvChanges env = {{"HOME", home.Path()},
                          {"PATH", "/usr/bin:/bin"},
                          {"DISPLAY", std::nullopt},
                          {"WAYLAND_DISPLAY", std::nullopt},
                          {"XDG_RUNTIME_DIR", std::nullopt}};
        if (!launch.runtime_dir.empty()) {
            env["XDG_RUNTIME_DIR"] =
                launch.runtime_dir == "home" ? home.Path() : launch.runtime_dir;
        }
        ChildOptions options(launch.args, EnvironmentWith(env));
        options.argv.insert(options.argv.begin(), exe);
        // A file size limit is set by prlimit, which then runs the monitor in its place.
        if (launch.file_size_limit > 0) {
            options.argv.insert(
                options.argv.begin(),
                {"/usr/bin/prlimit", "--fsize=" + std::to_string(launch.file_size_limit), "--"});
        }
        if (launch.close_standard_streams) {
            options.in = options.out = options.err = Redirect::Close();
        } else {
            options.err = Redirect::Pipe();
        }
        if (launch.block_stop_signals) options.blocked_signals = {SIGINT, SIGTERM, SIGHUP};
        return options;
    }

    ChildProcess m_child;
};

// The content of the one log file in `home`/Log/`dir`; empty when there is none or more than one.
inline std::string ReadOnlyLog(const TempDir& home, const std::string& dir) {
    std::vector<std::string> names;
    UtilsLib::ListFilesIn(home / ("Log/" + dir), "*.log", names);
    return names.size() == 1 ? TempDir::Read(home / ("Log/" + dir + "/" + names[0])) : "";
}

}  // namespace testsupport
