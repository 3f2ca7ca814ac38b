#pragma once

#include <optional>
#include <string>
#include <vector>

// The command lines behind the File and Tool menus: the external editor that opens a log file
// and the archiver beside the monitor. Qt-free, so that it is tested without a display.
namespace monitor {

// True when `path` names an existing file system object that is not a folder.
bool IsExistingNonFolder(const std::string& path);

// The program and arguments that open `log_path` in `editor` (for RunProgram with an argument
// list, so that blanks or quotes in either reach the editor unchanged, as one argument each).
// The editor is found once, by UtilsLib::FindProgram (the current folder, then $PATH), and
// the first argument is the absolute path found, so that what was checked is what starts.
// nullopt when the editor is empty or no program of that name can be executed; the caller
// then opens the file through the desktop instead.
std::optional<std::vector<std::string>> EditorArguments(const std::string& editor,
                                                        const std::string& log_path);

// The archiver beside the monitor's executable `module_path`: its full path.
std::string ArchiverPath(const std::string& module_path);
// The arguments that start the archiver for interactive use (its path alone, no arguments);
// nullopt when it is missing or a folder.
std::optional<std::vector<std::string>> ArchiverArguments(const std::string& archiver_path);

}  // namespace monitor
