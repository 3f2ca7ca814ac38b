// The entry point of the window module (see window_module.h). The module carries its own copy
// of the core libraries, so it loads the settings into its own process-wide record.
#include "monitor/window/window_module.h"

#include <cstdio>
#include <exception>
#include <string>

#include "monitor/monitor_core.h"
#include "monitor/window/window_app.h"
#include "settings/setting.h"

extern "C" int logvane_run_windowed(int argc, char** argv) {
    try {
        // The executable has checked the options; the forwarding ones are read again here,
        // since this module's core has its own copy of them.
        CForwardConfig forward;
        for (int i = 1; i < argc; ++i) {
            std::string why;
            ReadForwardOption(argc, argv, i, forward, why);
        }
        SetForwardConfig(forward);
        LoadSettings();
        return RunWindowed(argc, argv, GetSetting());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "logvane: the window stopped on an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "logvane: the window stopped on an error\n");
    }
    return 1;
}
