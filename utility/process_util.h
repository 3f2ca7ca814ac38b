#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace UtilsLib {

// Splits a command line: blanks (space, tab) separate arguments, double quotes group text
// with blanks and are removed. The archiver's command line follows the same rules.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// The absolute path of the program `name` names, as the monitor starts it: a name with a "/"
// is taken relative to the current folder; a bare name is looked for in the current folder
// first, then in each folder of $PATH (the system's default path when unset). Only a file
// this process may execute counts (folders do not). "" when nothing is found; the result is
// lexically normal (see GetFullPath), links are not resolved.
std::string FindProgram(std::string_view name);

// Starts the program named by the first argument of `command_line` (looked up in PATH when it
// has no "/") in a new process group, with this process's environment and working folder, and
// does not wait for it. The child is reaped in the background, so no zombie stays behind.
// 0 when the program started, -1 otherwise (empty command line, program missing or not
// executable; errno then says why when the start itself failed).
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

// Milliseconds of a steady clock as an unsigned 32-bit number; it wraps after about 49 days,
// so compare two readings only by their unsigned difference.
uint32_t GetTickCount();

}  // namespace UtilsLib
