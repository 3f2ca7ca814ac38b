#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scoped_tmpfs.h"

// Helpers of the archiver's tests: child processes, environment, file times, and independent
// ZIP readers.
namespace archivertest {

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// Runs `argv` (argv[0] is the program path) in `cwd` with this process's environment, stdout
// and stderr captured into `output`. Returns the exit status, or -1 when it did not exit.
int RunChild(const std::vector<std::string>& argv, const std::string& cwd = "",
             std::string* output = nullptr);

// Sets the last-write time of `path`.
void SetFileTime(const std::string& path, int64_t time);

// The local time of a calendar day and time of day.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// "unzip -t -q" on the archive: true when it reports no error.
bool UnzipTest(const std::string& archive, std::string* output = nullptr);

// One entry as Python's zipfile reads it.
struct PyEntry {
    std::string name;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::string date_time;  // "Y-M-D h:m:s"
    std::string content;    // "same" or "differs" from the source given for it, else "-"
};
// Reads the archive with Python's zipfile (which checks every CRC while reading), comparing
// entry i's content with the file sources[i] when given; false when reading fails.
bool PythonRead(const std::string& archive, std::vector<PyEntry>& entries,
                std::string* output = nullptr, const std::vector<std::string>& sources = {});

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
