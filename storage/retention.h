#pragma once

#include <string>

#include "storage/log_clock.h"

// Retention of log folders: the deletion of log files and archives past their keep days.

// Deletes every file directly in `folder` that matches "*" + `extension` (".log", ".zip";
// regular files only) and whose last write is more than keep_days * 86,400 s before
// clock.Now() (exactly that many seconds keeps the file). Read-only files are deleted too.
// Returns how many deletions it tried; 0 when keep_days is 0 or the folder is missing.
int DeleteExpiredFiles(const std::string& folder, const std::string& extension, int keep_days,
                       const LogClock& clock);
