#pragma once

#include <string>

#include "storage/log_clock.h"

// Retention of log folders and the hand-off of finished log files to the archiver.

// Deletes every file directly in `folder` that matches "*" + `extension` (".log", ".zip";
// regular files only) and whose last write is more than keep_days * 86,400 s before
// clock.Now() (exactly that many seconds keeps the file). Read-only files are deleted too.
// Returns how many deletions it tried; 0 when keep_days is 0 or the folder is missing.
int DeleteExpiredFiles(const std::string& folder, const std::string& extension, int keep_days,
                       const LogClock& clock);

// Starts the archiver "logbale" from the folder of the running executable on `log_path` with
// the arguments "/zip", "/del", `log_path`, without waiting. Does nothing when the archiver or
// the log file is missing or a folder; a failure to start is ignored.
void StartArchiver(const std::string& log_path);

// The same with the archiver at `archiver_path`. The arguments are passed as they are (no
// command line is built), so no character of a file name can change what is started.
// 0 when the archiver was started, -1 otherwise.
int StartArchiverAt(const std::string& archiver_path, const std::string& log_path);
