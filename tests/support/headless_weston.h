#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A Wayland compositor without any screen (weston's headless backend) in a runtime folder of
// its own, for running the programs with Qt's Wayland platform. Ended (SIGKILL) with the
// object. Available() is false when weston is not installed or did not come up; Why() says why.
class HeadlessWeston {
public:
    HeadlessWeston() {
        ::chmod(m_runtime.Path().c_str(), 0700);  // libwayland refuses a runtime folder others read
        const std::string weston = "/usr/bin/weston";
        if (!std::filesystem::exists(weston)) {
            m_why = "weston is not installed";
            return;
        }
        ChildOptions options({weston, "--backend=headless-backend.so", "--socket=wayland-test",
                              "--idle-time=0", "--width=1280", "--height=720"},
                             EnvironmentWith({{"XDG_RUNTIME_DIR", m_runtime.Path()},
                                              {"WAYLAND_DISPLAY", std::nullopt},
                                              {"DISPLAY", std::nullopt}}));
        options.out = options.err = Redirect::File(m_runtime / "weston.log");
        m_child = std::make_unique<ChildProcess>(std::move(options));
        for (int i = 0; i < 500 && m_child->Started() && !std::filesystem::exists(Socket()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!std::filesystem::exists(Socket())) m_why = "weston did not start: " + Log();
    }
    HeadlessWeston(const HeadlessWeston&) = delete;
    HeadlessWeston& operator=(const HeadlessWeston&) = delete;

    bool Available() const { return m_why.empty(); }
    const std::string& Why() const { return m_why; }
    // The compositor's socket, an absolute path as WAYLAND_DISPLAY accepts it.
    std::string Socket() const { return m_runtime / "wayland-test"; }
    std::string Log() const { return TempDir::Read(m_runtime / "weston.log"); }
    // What a client of this compositor needs in its environment.
    EnvChanges ClientEnvironment() const {
        return {{"QT_QPA_PLATFORM", "wayland"},
                {"WAYLAND_DISPLAY", Socket()},
                {"DISPLAY", std::nullopt}};
    }

private:
    TempDir m_runtime;
    std::unique_ptr<ChildProcess> m_child;
    std::string m_why;
};

}  // namespace testsupport
