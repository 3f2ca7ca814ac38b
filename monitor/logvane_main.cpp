// The monitor's executable. With a display (and a build with the window layer) it runs with its
// window in the tray; without one, or with --no-window, it runs without any window.
//
// The window layer is a module loaded only when a window is wanted, by exact path: beside the
// executable, else in ../lib/logvane/ (an installed program). The executable itself links no
// Qt, so the windowless start stays short. When the module cannot be loaded, one line on stderr
// says why and the monitor runs without a window.
//
// Exit status: 0 after an orderly stop with every line written, and after --help or --version;
// 1 when the executable is not named "logvane" ("Internal Error! (FileName)" on stderr), when
// the instance lock file cannot be opened (one line on stderr names it, its folder and the
// system's reason) or when some lines could not be written; 2 on a bad option or a missing or
// bad value of --forward or --forward-queue (the usage on stderr); 3 when another monitor of
// this user runs already (the second start ends at once, touching nothing, after one line on
// stderr that says so, with the running monitor's process id where it is known).
//
// --grep TEXT searches the stored logs of every channel instead of running (exit 0 with hits, 1
// without, 2 on an error; see grep_command.h).
//
// --forward udp://|tcp://|relp://HOST:PORT also hands every line written to a channel's log
// file to a syslog collector (--forward-queue MIB bounds the relay's queue, 64 by default).
// A udp:// target that is the monitor's own endpoint (address and port from the settings) is
// refused with status 2: every forwarded line would come back in and be forwarded again.
//
// A restart (SIGUSR1, or Restart in the window's File menu) ends the run in order and then
// execs this executable again with the same arguments, handing the bound UDP endpoint and the
// single-instance lock across (self_restart.h). When the exec fails, the reason is said on
// stderr and the exit status is 1.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "monitor/forward_loop.h"
#include "monitor/grep_command.h"
#include "monitor/instance_lock.h"
#include "monitor/monitor_options.h"
#include "monitor/process_setup.h"
#include "monitor/self_restart.h"
#include "monitor/windowless_run.h"
#include "settings/setting.h"
#include "settings/settings_rewrite.h"
#include "utility/file_util.h"
#include "utility/version_text.h"
#ifdef LOGVANE_WINDOW_MODULE
#include "monitor/display_probe.h"
#include "monitor/window/window_module.h"
#include "utility/window_module_loader.h"
#endif

namespace {

constexpr int kExitAlreadyRunning = 3;

#ifdef LOGVANE_WINDOW_MODULE
// The window module's entry point; nullptr, with one line on stderr, when it cannot be loaded.
LogvaneRunWindowedFn LoadWindowEntry() {
    std::string why;
    void* entry = UtilsLib::LoadWindowModule(LOGVANE_WINDOW_MODULE, kWindowEntryName, why);
    if (entry == nullptr) {
        std::fprintf(stderr, "logvane: cannot load the window: %s; running without a window\n",
                     why.c_str());
    }
    return reinterpret_cast<LogvaneRunWindowedFn>(entry);
}
#endif

// Loads the settings (rewriting the file as the reader does) and says on stderr, one line
// each, what the rewrite changed in what the file said. Returns those lines for the window.
std::vector<std::string> LoadSettingsAndReport() {
    std::vector<SettingsChange> changes;
    if (const std::string problem = LoadSettingsAtStart(&changes); !problem.empty()) {
        std::fprintf(stderr, "logvane: %s.\n", problem.c_str());
    }
    std::vector<std::string> lines;
    const std::string ini = GetIniPath();
    for (const SettingsChange& change : changes) {
        lines.push_back(DescribeSettingsChange(change));
        std::fprintf(stderr, "logvane: settings file %s rewritten, %s\n", ini.c_str(),
                     lines.back().c_str());
    }
    return lines;
}

// The exit status of a run, or after a restart the fresh start (exec) with the same `args`.
int Finish(int status, CInstanceLock& instance, const std::vector<std::string>& args) {
    if (status != kRunRestart) return status;
    instance.HandOver();
    const std::string why = ExecSelf(args);
    std::fprintf(stderr, "logvane: cannot restart: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareProcess();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const MonitorOptions options = ParseMonitorOptions(args);
    switch (options.action) {
        case MonitorOptions::Action::kHelp:
            std::fputs(kMonitorUsage, stdout);
            return 0;
        case MonitorOptions::Action::kVersion:
            std::fputs(UtilsLib::FormatVersionText("logvane", UtilsLib::GetModulePath()).c_str(),
                       stdout);
            return 0;
        case MonitorOptions::Action::kBadOption:
            std::fprintf(stderr, "logvane: %s\n%s", options.error.c_str(), kMonitorUsage);
            return kExitBadOption;
        case MonitorOptions::Action::kGrep:
            // A search needs no monitor and takes no instance lock: it runs beside one.
            return RunGrepCommand(options.grep, ReadSettingsForGrep(GetIniPath()), LocalToday(),
                                  stdout, stderr);
        case MonitorOptions::Action::kRun:
            break;
    }
    TuneMemoryForIntake();

    CInstanceLock instance;
    const CInstanceLock::Result lock = instance.Acquire();
    if (lock.state == CInstanceLock::Result::State::kHeld) {
        const std::string pid =
            lock.holder > 0 ? " (process " + std::to_string(lock.holder) + ")" : "";
        std::fprintf(stderr, "logvane: a monitor of this user is already running%s\n", pid.c_str());
        return kExitAlreadyRunning;
    }
    if (lock.state == CInstanceLock::Result::State::kFailed) {
        std::fprintf(stderr, "logvane: %s\n", lock.error.c_str());
        return 1;
    }
    if (!HasExpectedExecutableName()) {
        std::fprintf(stderr, "Internal Error! (FileName)\n");
        return 1;
    }
    // Loaded here in both modes, so that what the rewrite changed is said once, whichever
    // side runs; the window module loads the file again into its own record.
    const std::vector<std::string> settings_changes = LoadSettingsAndReport();
    if (options.forward.target) {
        // The endpoint's address and port come from the settings.
        std::vector<std::string> adapters;
        GetAdapterAddresses(adapters);
        const std::optional<std::string> loop = FindForwardLoop(
            *options.forward.target, GetSetting().BindIp, GetSetting().UdpPort, adapters);
        if (loop) {
            std::fprintf(stderr, "logvane: --forward %s\n", loop->c_str());
            return kExitBadOption;
        }
    }
#ifdef LOGVANE_WINDOW_MODULE
    if (!options.no_window && UtilsLib::HasDisplay()) {
        // A display that cannot be reached (a DISPLAY left by an ended ssh session) would make
        // the window layer abort: run without a window instead.
        const DisplayProbe x =
            WindowWouldUseX() ? ProbeXDisplay(std::getenv("DISPLAY")) : DisplayProbe{true, {}};
        if (!x.reachable) {
            std::fprintf(stderr,
                         "logvane: cannot reach the display %s (%s); running without a window\n",
                         std::getenv("DISPLAY"), x.why.c_str());
        } else if (LogvaneRunWindowedFn run_windowed = LoadWindowEntry()) {
            return Finish(run_windowed(argc, argv, &options, &settings_changes), instance, args);
        }
    }
#endif
    return Finish(RunWindowless(GetSetting(), options.forward), instance, args);
}
