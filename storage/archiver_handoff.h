#pragma once

#include <string>

// The hand-off of finished log files to the archiver, which packs each into a ZIP archive beside
// it and deletes the log file.

// Starts the archiver "logbale" from the folder of the running executable on `log_path` with
// the arguments "/zip", "/del", `log_path`, without waiting. Does nothing when the archiver or
// the log file is missing or a folder; a failure to start is ignored.
void StartArchiver(const std::string& log_path);

// The same with the archiver at `archiver_path`. The arguments are passed as they are (no
// command line is built), so no character of a file name can change what is started.
// 0 when the archiver was started, -1 otherwise.
int StartArchiverAt(const std::string& archiver_path, const std::string& log_path);
