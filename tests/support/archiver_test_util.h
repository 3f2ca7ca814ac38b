#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_tmpfs.h"

// Helpers of the archiver's tests: child processes, file times, test data and a copy of the
// program. The ZIP checks are in zip_check.h.
namespace archivertest {

// Runs a child to its end with this process's environment (see child_process.h).
using testsupport::RunChild;

// Sets the last-write time of `path`.
void SetFileTime(const std::string& path, int64_t time);

// The local time of a calendar day and time of day.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// The names of the temporary files in `folder` ("Logbale.temp.$$$" and what follows).
std::vector<std::string> TempFilesIn(const std::string& folder);

using testsupport::ScopedTmpfs;

// Deterministic text that looks like a log: stamped lines of varied content, CR LF.
std::string MakeLogText(size_t bytes, uint32_t seed);
// Deterministic bytes that do not compress.
std::string MakeNoise(size_t bytes, uint32_t seed);

// A copy of the built logbale in `folder` (so that its settings files stay there).
std::string CopyLogbale(const std::string& folder, const std::string& name = "logbale");

}  // namespace archivertest
