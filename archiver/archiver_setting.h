#pragma once

#include <array>
#include <string>
#include <string_view>

// The archiver's settings: its own file logbale.ini, which holds only the save folder, and what
// it reads of the monitor's logvane.ini (read only, never written). Both files are UTF-8 INI
// text, beside the executable or in the user's configuration folder (UtilsLib::GetSettingsPath).

inline constexpr int kArchiverChannels = 20;

struct ArchiverSettings {
    std::string save_path;  // folder the Save command writes archives into; no trailing "/"
    std::string ini_path;   // the archiver's own settings file

    // From the monitor's settings file.
    int log_max = 1;                                       // channels in use, 1..20
    std::string log_root;                                  // no trailing "/"
    std::array<std::string, kArchiverChannels> captions;   // as they stand in the file
    std::array<std::string, kArchiverChannels> dir_names;  // no trailing "/"
};

// logbale.ini and logvane.ini of the executable at `module_path`, where
// UtilsLib::GetSettingsPath places them for its folder.
std::string GetArchiverIniPath(const std::string& module_path);
std::string GetMonitorIniPath(const std::string& module_path);

// The whole normal text of the archiver's file: "[Setting]", "SavePath=<folder>", CR LF after
// each line.
std::string FormatArchiverIni(std::string_view save_path);

// Sets the save folder to `current_folder`, then to the file's SavePath (trailing "/"
// removed) when the file has one after a "[Setting]" header; writes the file anew when it is
// missing, unreadable or its text differs from the normal text. Only a regular file of at most
// 1 MiB is read; anything else at the path (a FIFO, a device, a larger file) is neither read
// nor written. Write failures are ignored.
void LoadSavePath(ArchiverSettings& s, const std::string& current_folder);

// Keeps `folder` without trailing "/" as the save folder and writes the archiver's file.
// Returns the write result (0, or a negative file result code).
int SetSavePath(ArchiverSettings& s, std::string_view folder);

// Puts the monitor fields to their defaults (one channel "Main" in "MAIN_LOG" under
// `default_log_root`), then applies the monitor's file at `path` when it is a regular file of
// at most 1 MiB. Double quotes in its values are kept.
void LoadMonitorSettings(ArchiverSettings& s, const std::string& path,
                         const std::string& default_log_root);
// The reader alone: applies the text of a monitor settings file on top of `s`.
void ApplyMonitorSettingsText(ArchiverSettings& s, std::string_view text);

// Replaces a save folder that is not an existing folder by `current_folder` (SetSavePath).
void CheckSavePath(ArchiverSettings& s, const std::string& current_folder);

// All of the above in order for the executable at `module_path`: the save folder, the
// monitor's settings (default log root $HOME/Log), then the check of the save folder.
void LoadArchiverSettings(ArchiverSettings& s, const std::string& module_path,
                          const std::string& current_folder);

// The process's current folder; "" when it cannot be read.
std::string GetCurrentFolder();
