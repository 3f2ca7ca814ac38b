#pragma once

#include <string>
#include <vector>

// The archiver's command line and its unattended job: "/zip", "/del" and the path of one file
// to pack into a ZIP archive of the same name beside it.

struct ArchiverCommandLine {
    int unattended = 0;  // 1 when the process was started with at least one argument
    int done = 0;        // 1 once the unattended job has been started (it runs once)
    int zip = 0;         // 1 when "/zip" was given and the job is to be done
    int del = 0;         // 1 when "/del" was given: delete the source once it is archived
    std::string source;  // the file to archive, as given (trimmed)
    std::string target;  // the archive: the source made absolute, extension ".zip"
};

// --help or --version as the only argument after the program path asks for the usage or the
// version; every other command line, one that holds either of them among others included,
// keeps its meaning for the job (kNone).
enum class ArchiverInfoRequest { kNone, kHelp, kVersion };
ArchiverInfoRequest GetArchiverInfoRequest(const std::vector<std::string>& args);

// The usage text that --help prints, ending with a line end.
extern const char kArchiverUsage[];

// Parses the arguments after the program path. Each is trimmed; "/zip" and "/del" (exactly,
// with case) set their switch, anything else becomes the source (a later one replaces an
// earlier one). When the source, made absolute, already is the target ignoring case, zip is
// cleared. Relative paths are taken from the current folder.
ArchiverCommandLine ParseArchiverCommandLine(const std::vector<std::string>& args);

// What the unattended job did: `made` when the archive was made; otherwise `why` says why not,
// naming the file and the cause in words for a user ("cannot pack /a/x.log: No such file or
// directory").
struct UnattendedJobResult {
    bool made = false;
    std::string why;
};

// Runs the unattended job once: when zip is set and the source is a file, packs the source
// into the target under its file name (an older target is replaced only by a complete new
// archive, so a failed run keeps it) and, when del is set and the archive was written and
// flushed, deletes the source, unless it changed while it was archived (another file at its
// path, another size or last-write time). Shows nothing and prints nothing.
[[nodiscard]] UnattendedJobResult RunUnattendedJob(ArchiverCommandLine& command_line);
