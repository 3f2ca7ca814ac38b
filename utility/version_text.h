#pragma once

#include <string>
#include <string_view>
#include <vector>

// The version strings built into the executables (cmake/VersionBlock.cmake) and the texts made
// of them: the --version output, the About box and the version labels of the windows.
namespace UtilsLib {

// The version strings of an executable file, read from its "orvex_version" section.
// Owned by the caller; empty when nothing is loaded.
struct VersionInfo {
    std::vector<char> block;  // the section's bytes; empty when nothing is loaded
};

// Frees what `info` held, then loads the version strings of the file at `path`.
// false (and `info` empty) when the file cannot be read or carries no version strings.
bool LoadVersionInfo(VersionInfo& info, const std::string& path);
// Sets `value` to the string called `name` ("FileVersion", "LegalCopyright", ...); false with
// `value` empty when nothing is loaded or the name is not there.
bool GetVersionString(const VersionInfo& info, std::string_view name, std::string& value);
// Empties `info`.
void FreeVersionInfo(VersionInfo& info);

// The version strings that people read, of the executable at `exe_path`: FileVersion with dots
// between its numbers ("1.4.0.2") and LegalCopyright; each "" when the file carries none.
struct ProgramVersion {
    std::string version;
    std::string copyright;
};
ProgramVersion ReadProgramVersion(const std::string& exe_path);

// The text that --version prints: "<program_name> <FileVersion>" with dots between the numbers
// (as the About box shows it), then the "LegalCopyright" line, each ending in "\n", both read
// from the version strings of the file at `exe_path`. Without them the version reads "unknown".
std::string FormatVersionText(std::string_view program_name, const std::string& exe_path);

}  // namespace UtilsLib
