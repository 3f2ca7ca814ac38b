#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace UtilsLib {

// Splits a command line: blanks (space, tab) separate arguments, double quotes group text
// with blanks and are removed. The archiver's command line follows the same rules.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Starts the program named by the first argument of `command_line` (looked up in PATH when it
// has no "/") in a new process group, with this process's environment and working folder, and
// does not wait for it. The child is reaped in the background, so no zombie stays behind.
// 0 when the program started, -1 otherwise (empty command line, program missing or not
// executable).
int RunProgram(std::string_view command_line);
// Starts `argv` exactly as given (argv[0] names the program, looked up in PATH when it has no
// "/"; no splitting, so no argument can change what the others mean), otherwise like
// RunProgram(command_line), which splits its text and calls this. No handle of this process
// is passed on, and the program starts with default signal handling and an empty signal mask.
int RunProgram(const std::vector<std::string>& argv);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file,
// pipe or socket opened later gets one of them (a launcher that closes the standard streams
// would otherwise have the program's notices written into whatever took their numbers). Call
// first in main, before anything is opened. False when one of them could not be opened.
bool EnsureStandardStreams();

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

// The text that --version prints: "<program_name> <FileVersion>" with dots between the numbers
// (as the About box shows it), then the "LegalCopyright" line, each ending in "\n", both read
// from the version strings of the file at `exe_path`. Without them the version reads "unknown".
std::string FormatVersionText(std::string_view program_name, const std::string& exe_path);

// Milliseconds of a steady clock as an unsigned 32-bit number; it wraps after about 49 days,
// so compare two readings only by their unsigned difference.
uint32_t GetTickCount();

}  // namespace UtilsLib
