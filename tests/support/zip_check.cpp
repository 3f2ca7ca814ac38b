/*
 * Checks ZIP archives by running unzip or a Python script as a child process and judging the exit
 * code and the captured text. For Python, the script prints one tab-separated line per entry, and
 * PythonRead splits those lines into records. The script's print format and the parser's field
 * count and order must change together.
 */
#include "tests/support/zip_check.h"

#include <unistd.h>

#include <sstream>

#include "tests/support/child_process.h"

namespace archivertest {

bool UnzipTest(const std::string& archive, std::string* output) {
    std::string text;
    int rc = testsupport::RunChild({"unzip", "-t", "-q", archive}, "", &text);
    if (output) *output = text;
    return rc == 0;
}

namespace {

// With "-c", sys.argv[0] is "-c" itself and sys.argv[1] the archive, so entry n is compared with
// sys.argv[n + 2]: entry 0 with the first source. An entry beyond the last source gets "-".
constexpr char kPythonReader[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for n, i in enumerate(z.infolist()):
        data = z.read(i)
        d = i.date_time
        same = "-"
        if n + 2 < len(sys.argv):
            with open(sys.argv[n + 2], "rb") as f:
                same = "same" if f.read() == data else "differs"
        print("%s\t%d\t%d\t%d-%d-%d %d:%d:%d\t%s" % (i.filename, i.file_size, i.CRC,
              d[0], d[1], d[2], d[3], d[4], d[5], same))
)";

std::string Python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

}  // namespace

bool PythonRead(const std::string& archive, std::vector<PyEntry>& entries, std::string* output,
                const std::vector<std::string>& sources) {
    std::string text;
    std::vector<std::string> argv = {Python(), "-c", kPythonReader, archive};
    argv.insert(argv.end(), sources.begin(), sources.end());
    int rc = testsupport::RunChild(argv, "", &text);
    if (output) *output = text;
    if (rc != 0) return false;
    entries.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto f = SplitTabs(line);
        // A tab inside an entry name yields a sixth field and fails here, with the earlier entries
        // already stored.
        if (f.size() != 5) return false;
        entries.push_back(
            {f[0], std::stoull(f[1]), static_cast<uint32_t>(std::stoul(f[2])), f[3], f[4]});
    }
    return true;
}

}  // namespace archivertest
