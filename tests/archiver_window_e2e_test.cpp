// End to end: the monitor's menu command Tool > Logbale starts the archiver from the monitor's
// own folder without arguments, and the archiver opens its window (offscreen).
//
// The monitor looks for logbale beside its own executable, so this test copies itself into
// a temporary folder beside copies of logbale and its window module and runs the copy, which
// builds the monitor's frame and triggers the menu command (the "child" case below, skipped
// in an ordinary run).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "monitor/window/main_frame.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_app_environment.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

constexpr char kChildVariable[] = "LOGVANE_TOOL_MENU_CHILD";

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtAppEnvironment("archiver_window_e2e_tests"));

// The pid of a running process whose executable is `exe`; -1 when there is none.
pid_t FindProcess(const std::string& exe) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(e.path() / "exe", ec).string() == exe) return std::stoi(name);
    }
    return -1;
}

// In the copy: the monitor's frame, its Tool > Logbale enabled and triggered.
TEST(MonitorToolMenu, ChildTriggersLogbale) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only in the copy";
    CMainFrame frame(/*use_tray=*/false);
    auto* action = frame.findChild<QAction*>("archiverAction");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
}

TEST(MonitorToolMenu, OpensTheArchiverWindow) {
    TempDir dir;
    const std::string self = UtilsLib::GetModulePath();
    const std::string copy = dir / "monitor-copy";
    const std::string logbale = dir / "logbale";
    fs::copy_file(self, copy);
    fs::copy_file(LOGBALE_PATH, logbale);
    fs::copy_file(LOGBALE_WINDOW_MODULE_PATH,
                  dir / fs::path(LOGBALE_WINDOW_MODULE_PATH).filename().string());
    dir.Write("logvane.ini", "[Setting]\r\nLogMax___=2\r\nLogRoot__=" + dir.Path() + "/Log\r\n");
    fs::create_directories(dir / "home");
    fs::permissions(dir / "home", fs::perms::owner_all, fs::perm_options::replace);

    // The archiver outlives the copy that started it; as its subreaper this test can reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testsupport::ChildOptions options(
        {copy, "--gtest_filter=MonitorToolMenu.ChildTriggersLogbale"},
        testsupport::EnvironmentWith({{kChildVariable, "1"},
                                      {"QT_QPA_PLATFORM", "offscreen"},
                                      {"HOME", dir / "home"},
                                      {"XDG_RUNTIME_DIR", dir / "home"}}));
    options.cwd = dir.Path();
    testsupport::ChildProcess copy_run(std::move(options));
    ASSERT_TRUE(copy_run.Started());
    ASSERT_EQ(copy_run.Wait(std::chrono::minutes(2)), 0);

    // The archiver runs on in its own process group with its window: its module and Qt are
    // loaded, and it has read its settings beside itself (writing logbale.ini).
    pid_t archiver = -1;
    std::string maps;
    for (int i = 0; i < 500; ++i) {
        if (archiver < 0) archiver = FindProcess(logbale);
        if (archiver > 0) {
            maps = TempDir::Read("/proc/" + std::to_string(archiver) + "/maps");
            if (maps.find("libQt6Widgets") != std::string::npos &&
                fs::exists(dir / "logbale.ini")) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(archiver, 0) << "logbale was not started";
    EXPECT_NE(maps.find("liblogbale_window.so"), std::string::npos);
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "logbale.ini"));
    ::kill(archiver, SIGKILL);
    ::waitpid(archiver, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
