// The monitor's executable. With a display (and a build with the window layer) it runs with its
// window in the tray; without one, or with --no-window, it runs without any window.
//
// Exit status: 0 after an orderly stop with every line written; 1 when the executable is not
// named "logvane" ("Internal Error! (FileName)" on stderr), when some lines could not be
// written, or on a bad option; 3 when another monitor of this user runs already (the second
// start ends at once, silently, touching nothing).
#include <cstdio>
#include <cstring>

#include "monitor/monitor_core.h"
#include "settings/setting.h"
#ifdef LOGVANE_WITH_WINDOW
#include "monitor/window_app.h"
#endif

namespace {

constexpr int kExitAlreadyRunning = 3;

}  // namespace

int main(int argc, char** argv) {
    TuneMemoryForIntake();
    [[maybe_unused]] bool no_window = false;  // only a build with the window layer asks
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-window") == 0) {
            no_window = true;
        } else {
            std::fprintf(stderr, "logvane: unknown option '%s'\nusage: logvane [--no-window]\n",
                         argv[i]);
            return 1;
        }
    }

    CInstanceLock instance;
    if (!instance.TryAcquire()) return kExitAlreadyRunning;
    if (!HasExpectedExecutableName()) {
        std::fprintf(stderr, "Internal Error! (FileName)\n");
        return 1;
    }
    LoadSettings();
#ifdef LOGVANE_WITH_WINDOW
    if (!no_window && HasDisplay()) return RunWindowed(argc, argv, GetSetting());
#endif
    return RunWindowless(GetSetting());
}
