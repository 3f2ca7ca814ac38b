// The entry point of the window module (see window_module.h). The module carries its own copy
// of the core libraries, so it loads the settings into its own process-wide record; the
// options come parsed from the executable.
#include "monitor/window/window_module.h"

#include <cstdio>
#include <exception>
#include <string>

#include "monitor/monitor_options.h"
#include "monitor/window/window_app.h"
#include "settings/setting.h"

extern "C" int logvane_run_windowed(int argc, char** argv, const MonitorOptions* options,
                                    const std::vector<std::string>* settings_changes) {
    try {
        // The executable loaded the file already and said on stderr what there was to say;
        // this load fills the module's own record, and the window shows the same once.
        const std::string problem = LoadSettingsAtStart();
        return RunWindowed(
            argc, argv, GetSetting(), options != nullptr ? *options : MonitorOptions{}, problem,
            settings_changes != nullptr ? *settings_changes : std::vector<std::string>{});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "logvane: the window stopped on an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "logvane: the window stopped on an error\n");
    }
    return 1;
}
