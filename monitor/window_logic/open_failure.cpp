#include "monitor/window_logic/open_failure.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "utility/file_util.h"

namespace monitor {

namespace {

// True when an executable file named `name` lies in one of the folders of `search_path`. An
// empty entry means the current folder, as for the shell.
bool IsOnPath(const char* search_path, std::string_view name) {
    if (search_path == nullptr) return false;
    std::string_view rest(search_path);
    while (true) {
        const size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + std::string(name);
        if (UtilsLib::IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string DesktopOpenFailure(const std::string& path, const char* search_path) {
    if (!IsOnPath(search_path, "xdg-open")) {
        return "Cannot open " + path +
               ": no program opens files on this desktop (xdg-open, from the package "
               "xdg-utils, is not on the PATH).";
    }
    return "Cannot open " + path + ": the desktop could not open it.";
}

std::string EditorStartFailure(const std::string& editor, const std::string& path, int error) {
    return "Cannot open " + path + ": the editor " + editor +
           " could not be started: " + std::strerror(error) + ".";
}

}  // namespace monitor
