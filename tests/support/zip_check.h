#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Checks of ZIP archives by independent readers: unzip and Python's zipfile, run as child
// processes.
namespace archivertest {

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

}  // namespace archivertest
