#pragma once

#include <string>

// What the open commands (Open Log File, Open Log Directory, Open Ini File) tell a user when
// nothing could open the file or folder. Qt-free, so that it is tested without a display.
namespace monitor {

// The message for a file or folder at `path` that the desktop could not open. `search_path`
// is the PATH the desktop's opener is looked up in (nullptr when unset): when no executable
// xdg-open is on it, that is the cause given.
std::string DesktopOpenFailure(const std::string& path, const char* search_path);

// The message for the editor `editor` that could not be started on `path`; `error` is the
// system's errno value of the failed start.
std::string EditorStartFailure(const std::string& editor, const std::string& path, int error);

}  // namespace monitor
