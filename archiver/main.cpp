// logbale: packs log files into ZIP archives. With arguments it runs the unattended job of its
// command line ("/zip", "/del", a file path) without showing anything and without loading Qt.
// Without arguments it shows its window, which lives in the module liblogbale_window.so
// (beside the executable, or in ../lib/logvane/ when installed) and is loaded only then.
//
// Exit status: 0 when the job or the window ended normally; 1 when the executable is not
// named "logbale" or the unattended job made no archive (one line on standard error says why);
// 2 when the window cannot be shown (no display, or the module cannot be loaded).
//
// "--help" or "--version" as the sole argument prints the usage or the version on standard
// output and exits 0.

#include <cstdio>
#include <string>
#include <vector>

#include "archiver/archiver_command_line.h"
#include "archiver/archiver_setting.h"
#include "utility/file_util.h"
#include "utility/string_util.h"
#include "utility/version_text.h"
#ifdef LOGBALE_WINDOW_MODULE
#include "archiver/window/window_module.h"
#include "utility/window_module_loader.h"
#endif

namespace {

constexpr int kExitNoWindow = 2;

int RunInteractive(int argc, char** argv) {
#ifdef LOGBALE_WINDOW_MODULE
    if (!UtilsLib::HasDisplay()) {
        std::fputs(
            "logbale: no display for the archiver window (DISPLAY is not set); to archive "
            "without a window, run: logbale /zip [/del] <file>\n",
            stderr);
        return kExitNoWindow;
    }
    std::string why;
    void* entry = UtilsLib::LoadWindowModule(LOGBALE_WINDOW_MODULE, kLogbaleWindowEntryName, why);
    if (entry == nullptr) {
        std::fprintf(stderr, "logbale: cannot load the archiver window: %s\n", why.c_str());
        return kExitNoWindow;
    }
    return reinterpret_cast<LogbaleRunWindowedFn>(entry)(argc, argv);
#else
    (void)argc;
    (void)argv;
    std::fputs(
        "logbale: this build has no archiver window; to archive, run: logbale /zip "
        "[/del] <file>\n",
        stderr);
    return kExitNoWindow;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (GetArchiverInfoRequest(args)) {
        case ArchiverInfoRequest::kHelp:
            std::fputs(kArchiverUsage, stdout);
            return 0;
        case ArchiverInfoRequest::kVersion:
            std::fputs(UtilsLib::FormatVersionText("logbale", UtilsLib::GetModulePath()).c_str(),
                       stdout);
            return 0;
        case ArchiverInfoRequest::kNone:
            break;
    }
    // The settings file names follow from the executable's name, so a renamed copy refuses.
    const std::string module_path = UtilsLib::GetModulePath();
    if (UtilsLib::CStringUtil::CompareNoCase(UtilsLib::GetPathFileName(module_path), "logbale") !=
        0) {
        std::fputs("Internal Error! (FileName)\n", stderr);
        return 1;
    }
    ArchiverCommandLine command_line = ParseArchiverCommandLine(args);
    if (!command_line.unattended) return RunInteractive(argc, argv);
    ArchiverSettings settings;
    LoadArchiverSettings(settings, module_path, GetCurrentFolder());
    const UnattendedJobResult job = RunUnattendedJob(command_line);
    if (!job.made) std::fprintf(stderr, "logbale: %s\n", job.why.c_str());
    return job.made ? 0 : 1;
}
