// The entry point of the archiver's window module (see window_module.h).
#include "archiver/window/window_module.h"

#include <cstdio>
#include <exception>

#include "archiver/window/window_app.h"

extern "C" int logbale_run_windowed(int argc, char** argv) {
    try {
        return RunArchiverWindow(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "logbale: the window stopped on an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "logbale: the window stopped on an error\n");
    }
    return 1;
}
