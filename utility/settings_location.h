#pragma once

#include <string>
#include <string_view>

// Where a program of this system keeps its settings file, whether it runs from the build folder,
// from a copied folder or installed under a prefix. Every caller uses these functions, so that
// both programs and the commands that name a file agree on one place. (Its window module is
// found by window_module_loader.h.)
namespace UtilsLib {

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
