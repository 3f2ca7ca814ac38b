#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where a program of this system finds its own files, whether it runs from the build folder,
// from a copied folder or installed under a prefix (<prefix>/bin with its modules in
// <prefix>/lib/logvane/): its window module and its settings file. Every caller uses these
// functions, so that the programs and the commands that name a file agree on one place.
namespace UtilsLib {

// The modules' folder relative to the executable's folder in an installed layout.
inline constexpr char kInstalledModuleFolder[] = "../lib/logvane";

// The paths at which a program whose resolved path is `exe_path` looks for its module
// `file_name`, in order: beside the executable, then <executable folder>/../lib/logvane/
// (written without "..": the parent of the folder). Empty when `exe_path` has no folder.
std::vector<std::string> GetModuleCandidates(const std::string& exe_path,
                                             std::string_view file_name);

// Loads the module `file_name` by exact path, never through the library search path: the
// first of GetModuleCandidates(exe_path, file_name) that exists is opened and `entry_name`
// is looked up in it. The module stays loaded for the life of the process. nullptr when
// that fails, with `error` saying why (the paths tried, or the loader's own message).
void* LoadModuleEntry(const std::string& exe_path, std::string_view file_name,
                      const char* entry_name, std::string& error);

// The folder for settings files of a program whose own folder is not the user's:
// GetAppDataFolder() + "/Orvex/Logvane" (no trailing "/"); "" when no home folder is known.
std::string GetUserSettingsFolder();

// True when the user may create files in `folder`: it is a folder, the system grants write
// access (a read-only mount does not), and its mode grants write to someone (so that a folder
// made read-only counts as such for root too, who could write it all the same).
bool IsWritableFolder(const std::string& folder);

// Where the settings file `file_name` (logvane.ini, logbale.ini) of a program in
// `program_folder` lives: beside the program when the file exists there, or when that folder
// is writable by the user (the build folder, a copied folder); otherwise in
// GetUserSettingsFolder() (an installed program, whose folder the user cannot write).
std::string GetSettingsPath(const std::string& program_folder, std::string_view file_name);
// The settings file of the executable at `exe_path`: its file name with the extension ".ini"
// ("logvane" gives "logvane.ini"), placed by GetSettingsPath for the executable's folder.
std::string GetProgramSettingsPath(const std::string& exe_path);

}  // namespace UtilsLib
