// End to end: the real programs that the monitor's window belongs to. The real `logvane`, a
// copy in a temporary home with or without its window module beside it, started as a child
// process; and the menu bar's Tool > Logbale, which starts the real archiver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/window/main_frame.h"
#include "monitor/window/window_test_fixture.h"
#include "settings/setting.h"
#include "tests/support/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/headless_weston.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

namespace monitorwindowtest {
namespace {

// Records what the window hands to the desktop to open (file URLs), instead of opening it.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<std::string> paths;
public slots:
    void Open(const QUrl& url) { paths.push_back(url.toLocalFile().toStdString()); }
};

QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    return texts;
}

// Runs `action` with this process's stderr going to `path`, which programs started meanwhile
// inherit.
void WithStderrTo(const std::string& path, const std::function<void()>& action) {
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
}

// The menu bar as designed, the archiver item enabled only while the archiver is a file beside
// the program (checked again when chosen), and the commands on the shown channel's files.
TEST_F(WindowTest, MenuBarCommandsFollowTheShownChannel) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    CMainFrame frame(/*use_tray=*/false);
    frame.View()->CreateChannels(TwoChannelSettings(dir.Path(), 1));
    QMenuBar* bar = frame.menuBar();
    QStringList titles;
    for (QAction* menu : bar->actions()) titles << menu->text();
    EXPECT_EQ(titles.join("|"), "&File|&Edit|&Tool|&Help");
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "fileMenu")).join("|"),
              "Open Log &File|Open Log &Directory|-|&Grep...|-|Open &Ini File|-|&Restart|E&xit");
    // The designed items, then apart from them the ways through a long page.
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "editMenu")).join("|"),
              "&Options...|-|&Highlight Rules...|&Channels...|-|Next &Error|Previous E&rror|Next "
              "&Warning|"
              "Previous W&arning|-|&Toggle Bookmark|Next &Bookmark|Previous Boo&kmark");
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "toolMenu")).join("|"), "&Logbale");
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "helpMenu")).join("|"), "&About Logvane...");

    // The archiver beside this program: missing, a folder, then the real one.
    const std::string archiver =
        UtilsLib::GetPathFolderWithSlash(UtilsLib::GetModulePath()) + "logbale";
    auto* tool = Find<QMenu>(&frame, "toolMenu");
    auto* run_archiver = Find<QAction>(&frame, "archiverAction");
    fs::remove_all(archiver);
    emit tool->aboutToShow();
    EXPECT_FALSE(run_archiver->isEnabled());
    fs::create_directory(archiver);
    emit tool->aboutToShow();
    EXPECT_FALSE(run_archiver->isEnabled()) << "a folder is no archiver";
    fs::remove(archiver);
    fs::copy_file(LOGBALE_BIN, archiver);
    emit tool->aboutToShow();
    EXPECT_TRUE(run_archiver->isEnabled());
    // Started without arguments it opens its window, or says on stderr why it cannot: either
    // way the real program ran.
    const std::string err = dir / "archiver stderr";
    WithStderrTo(err, [&] {
        run_archiver->trigger();
        EXPECT_TRUE(WaitFor(
            [&] { return testsupport::TempDir::Read(err).find("logbale") != std::string::npos; },
            10000));
    });
    fs::remove(archiver);
    fs::remove(UtilsLib::GetPathFolderWithSlash(UtilsLib::GetModulePath()) + "logbale.ini");
    run_archiver->trigger();  // still enabled, but the file went: nothing happens

    // Open Log Directory and Open Ini File go to the desktop; the tab decides the folder.
    UrlRecorder desktop;
    Find<QAction>(&frame, "openLogDirectoryAction")->trigger();
    frame.View()->Pages().SelectPage(1);
    Find<QAction>(&frame, "openLogDirectoryAction")->trigger();
    Find<QAction>(&frame, "openIniFileAction")->trigger();
    EXPECT_EQ(desktop.paths,
              (std::vector<std::string>{dir / "MAIN_LOG", dir / "SECOND_LOG", GetIniPath()}));
}

// A copy of the real executable in a temporary home with its own settings (a free port), run
// on the offscreen platform, so that a display is there. `module` is what lies beside it under
// the window module's name: the real module (as the programs ship), nothing, or a file that is
// no module at all.
enum class ModuleBeside { kReal, kNone, kBroken };

class RealLogvane {
public:
    explicit RealLogvane(ModuleBeside module)
        : m_exe(m_dir / "logvane"), m_port(testsupport::FreePort()) {
        namespace fs = std::filesystem;
        fs::copy_file(LOGVANE_BIN, m_exe);
        fs::permissions(m_exe, fs::perms::owner_exec, fs::perm_options::add);
        const std::string module_name = fs::path(LOGVANE_WINDOW_MODULE_PATH).filename().string();
        if (module == ModuleBeside::kReal) {
            fs::copy_file(LOGVANE_WINDOW_MODULE_PATH, m_dir / module_name);
        }
        if (module == ModuleBeside::kBroken) m_dir.Write(module_name, "not a module");
        CSetting s;
        SetDefaultSettings(s);
        s.LogRoot = m_dir / "Log";
        s.UdpPort = m_port;
        m_dir.Write("logvane.ini", FormatSettings(s));
    }
    // Starts it and waits until its start line is in the file; false when it never came.
    // `x_display`: run on that X display instead of the offscreen platform; `display`: with
    // these display variables instead (a Wayland compositor's).
    bool Start(bool no_window, const char* x_display = nullptr,
               const testsupport::EnvChanges& display = {}) {
        testsupport::EnvChanges env = {{"HOME", m_dir.Path()},
                                       {"XDG_RUNTIME_DIR", m_dir.Path()},
                                       {"XDG_CONFIG_HOME", m_dir / "config"}};
        if (!display.empty()) {
            env.insert(display.begin(), display.end());
        } else if (x_display != nullptr) {
            env["QT_QPA_PLATFORM"] = std::nullopt;
            env["WAYLAND_DISPLAY"] = std::nullopt;
            env["DISPLAY"] = x_display;
        } else {
            env["QT_QPA_PLATFORM"] = "offscreen";
        }
        testsupport::ChildOptions options({m_exe}, testsupport::EnvironmentWith(env));
        if (no_window) options.argv.push_back("--no-window");
        options.err = testsupport::Redirect::File(m_dir / "stderr.txt");
        m_child = std::make_unique<testsupport::ChildProcess>(std::move(options));
        if (!m_child->Started()) return false;
        for (int i = 0; i < 500 && LogFile().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !LogFile().empty();
    }

    // Sends the signal and waits for the exit; the exit status (128 + signal when a signal
    // ended it, -1 when it did not end within a minute).
    int Stop(int signal_number) {
        m_child->Signal(signal_number);
        return m_child->Wait(std::chrono::minutes(1));
    }

    std::string LogFile() const {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_dir / "Log/MAIN_LOG", ec)) {
            return e.path().string();
        }
        return {};
    }
    std::string MappedFiles() const {
        return testsupport::TempDir::Read("/proc/" + std::to_string(m_child->Pid()) + "/maps");
    }
    std::string Stderr() const { return testsupport::TempDir::Read(m_dir / "stderr.txt"); }
    int Port() const { return m_port; }
    // The application-data folder it runs with.
    std::string ConfigFolder() const { return m_dir / "config/Orvex/Logvane"; }

private:
    testsupport::TempDir m_dir;
    std::string m_exe;
    int m_port;
    std::unique_ptr<testsupport::ChildProcess> m_child;
};

// Every line sent before the stop is in the file, and the stop line is last.
void ExpectOrderlyEnd(const RealLogvane& monitor, const std::string& line, int status) {
    EXPECT_EQ(status, 0) << monitor.Stderr();
    const std::string text = testsupport::TempDir::Read(monitor.LogFile());
    EXPECT_NE(text.find(line + "\r\n"), std::string::npos);
    EXPECT_NE(LastLineOf(monitor.LogFile()).find("_____ Logging Stop on Logvane  _____"),
              std::string::npos);
}

// The real executable with its window (offscreen), loaded from the module beside it: each
// termination signal acts as Exit, so the program ends in order with every line written and the
// stop line last.
TEST(LogvaneWindowedTest, TerminationSignalsStopInOrder) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        RealLogvane monitor(ModuleBeside::kReal);
        ASSERT_TRUE(monitor.Start(/*no_window=*/false)) << monitor.Stderr();
        const std::string mapped = monitor.MappedFiles();
        EXPECT_NE(mapped.find("liblogvane_window.so"), std::string::npos);
        EXPECT_NE(mapped.find("libQt6Widgets"), std::string::npos);
        Send(monitor.Port(), "MA,before the signal");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExpectOrderlyEnd(monitor, "before the signal", monitor.Stop(signal_number));
        EXPECT_EQ(monitor.Stderr().find("cannot load the window"), std::string::npos)
            << monitor.Stderr();
    }
}

// In a Wayland session (a headless weston) the window runs on Qt's Wayland platform; with no
// tray there it is shown, and a termination signal still ends the program in order.
TEST(LogvaneWindowedTest, RunsInAWaylandSession) {
    testsupport::HeadlessWeston weston;
    if (!weston.Available()) GTEST_SKIP() << weston.Why();
    RealLogvane monitor(ModuleBeside::kReal);
    // Qt's Wayland platform leaves allocations of the system's Wayland client library at exit
    // (not ours): a sanitizer build checks this run for everything but leaks.
    testsupport::EnvChanges client = weston.ClientEnvironment();
    client["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
    ASSERT_TRUE(monitor.Start(/*no_window=*/false, nullptr, client)) << monitor.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string mapped = monitor.MappedFiles();
    EXPECT_NE(mapped.find("liblogvane_window.so"), std::string::npos);
    EXPECT_NE(mapped.find("libQt6WaylandClient"), std::string::npos) << monitor.Stderr();
    Send(monitor.Port(), "MA,on wayland");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ExpectOrderlyEnd(monitor, "on wayland", monitor.Stop(SIGTERM));
    EXPECT_EQ(monitor.Stderr().find("qt.qpa"), std::string::npos) << monitor.Stderr();
}

// Without a loadable module beside it the executable still runs, without a window and without
// Qt: with --no-window it never looks for the module; without, one line on stderr says why the
// window is missing.
TEST(LogvaneWindowedTest, WithoutTheModuleRunsWindowless) {
    struct Case {
        ModuleBeside module;
        bool no_window;
        const char* why;  // expected in the stderr line; nullptr: no such line
    } const cases[] = {
        {ModuleBeside::kNone, true, nullptr},
        {ModuleBeside::kReal, true, nullptr},
        {ModuleBeside::kNone, false, "no liblogvane_window.so in "},
        {ModuleBeside::kBroken, false, "liblogvane_window.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.module) << " " << c.no_window);
        RealLogvane monitor(c.module);
        ASSERT_TRUE(monitor.Start(c.no_window)) << monitor.Stderr();
        EXPECT_EQ(monitor.MappedFiles().find("libQt6"), std::string::npos);
        Send(monitor.Port(), "MA,windowless");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExpectOrderlyEnd(monitor, "windowless", monitor.Stop(SIGTERM));
        const std::string err = monitor.Stderr();
        const size_t line = err.find("logvane: cannot load the window: ");
        if (c.why == nullptr) {
            EXPECT_EQ(line, std::string::npos) << err;
        } else {
            ASSERT_NE(line, std::string::npos) << err;
            EXPECT_NE(err.find(c.why, line), std::string::npos) << err;
            EXPECT_NE(err.find("running without a window\n", line), std::string::npos) << err;
        }
    }
}

// A DISPLAY whose server is gone (an ended ssh session): one line on stderr says so, and the
// monitor runs without a window instead of aborting.
TEST(LogvaneWindowedTest, UnreachableDisplayRunsWindowless) {
    for (const char* display : {":987", "unix:987.0", "127.0.0.1:987"}) {
        SCOPED_TRACE(display);
        RealLogvane monitor(ModuleBeside::kReal);
        ASSERT_TRUE(monitor.Start(/*no_window=*/false, display)) << monitor.Stderr();
        EXPECT_EQ(monitor.MappedFiles().find("libQt6"), std::string::npos);
        Send(monitor.Port(), "MA,no display");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExpectOrderlyEnd(monitor, "no display", monitor.Stop(SIGTERM));
        const std::string err = monitor.Stderr();
        EXPECT_NE(err.find(std::string("logvane: cannot reach the display ") + display + " ("),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("); running without a window\n"), std::string::npos) << err;
    }
}

// A FIFO or a link to an endless device at the highlight rules file holds neither the windowed
// start nor its memory: the monitor starts, writes its files and stops in order, the file stays
// as it is, and one line on stderr says why it was not read.
TEST(LogvaneWindowedTest, SpecialHighlightRulesFileIsLeftAlone) {
    namespace fs = std::filesystem;
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        RealLogvane monitor(ModuleBeside::kReal);
        const std::string rules = monitor.ConfigFolder() + "/Highlight.rules";
        fs::create_directories(monitor.ConfigFolder());
        if (fifo) {
            ASSERT_EQ(::mkfifo(rules.c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", rules);
        }
        ASSERT_TRUE(monitor.Start(/*no_window=*/false)) << monitor.Stderr();
        Send(monitor.Port(), "MA,despite the rules file");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExpectOrderlyEnd(monitor, "despite the rules file", monitor.Stop(SIGTERM));
        const std::string notice = "logvane: the highlight rules file " + rules +
                                   " is not read and is left as it is: it is " +
                                   (fifo ? "a FIFO" : "a character device") +
                                   ", not a regular file.\n";
        const std::string err = monitor.Stderr();
        const size_t at = err.find(notice);
        EXPECT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << "told once: " << err;
        EXPECT_EQ(fs::symlink_status(rules).type(),
                  fifo ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

}  // namespace
}  // namespace monitorwindowtest

#include "monitor_window_e2e_test.moc"
