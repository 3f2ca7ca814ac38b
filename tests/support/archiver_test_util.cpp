#include "tests/support/archiver_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/local_time.h"

extern char** environ;

namespace archivertest {

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
        m_had = true;
        m_old = old;
    }
    ::setenv(m_name.c_str(), value.c_str(), 1);
    ::tzset();
}

ScopedEnv::~ScopedEnv() {
    if (m_had) {
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
    ::tzset();
}

int RunChild(const std::vector<std::string>& argv, const std::string& cwd, std::string* output) {
    std::string out_path;
    int out_fd = -1;
    if (output) {
        char tmpl[] = "/tmp/archiver-test-out-XXXXXX";
        out_fd = ::mkstemp(tmpl);
        out_path = tmpl;
    }
    // A shell changes the folder and redirects output; arguments pass as positional
    // parameters, so no quoting is involved.
    std::vector<std::string> args = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                     cwd.empty() ? "." : cwd};
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<char*> c_args;
    for (auto& a : args) c_args.push_back(a.data());
    c_args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, c_args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_fd >= 0) {
        ::close(out_fd);
        std::ifstream in(out_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        *output = text.str();
        ::unlink(out_path.c_str());
    }
    if (rc != 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void SetFileTime(const std::string& path, int64_t time) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<int64_t>(testsupport::LocalTime(year, month, day, hour, minute, second));
}

bool UnzipTest(const std::string& archive, std::string* output) {
    std::string text;
    int rc = RunChild({"unzip", "-t", "-q", archive}, "", &text);
    if (output) *output = text;
    return rc == 0;
}

namespace {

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
    int rc = RunChild(argv, "", &text);
    if (output) *output = text;
    if (rc != 0) return false;
    entries.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto f = SplitTabs(line);
        if (f.size() != 5) return false;
        entries.push_back(
            {f[0], std::stoull(f[1]), static_cast<uint32_t>(std::stoul(f[2])), f[3], f[4]});
    }
    return true;
}

std::vector<std::string> TempFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* item = ::readdir(dir)) {
            if (std::strncmp(item->d_name, "Logbale.temp.$$$", 16) == 0) {
                names.emplace_back(item->d_name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

namespace {

uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

std::string MakeLogText(size_t bytes, uint32_t seed) {
    static const char* const kWords[] = {"request", "reply",   "timeout", "retry", "open",
                                         "close",   "session", "buffer",  "queue", "worker",
                                         "flush",   "commit",  "socket",  "cache", "index"};
    uint32_t state = seed * 2654435761u + 1;
    std::string text;
    text.reserve(bytes + 200);
    uint32_t ms = 0;
    while (text.size() < bytes) {
        ms += Next(state) % 50;
        char line[200];
        int n = std::snprintf(line, sizeof line, "[%02u:%02u:%02u.%03u]: %s %s id=%u value=%u\r\n",
                              (ms / 3600000) % 24, (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000,
                              kWords[Next(state) % 15], kWords[Next(state) % 15],
                              Next(state) % 100000, Next(state) % 1000);
        text.append(line, static_cast<size_t>(n));
    }
    text.resize(bytes);
    return text;
}

std::string MakeNoise(size_t bytes, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 7;
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(Next(state) & 0xFF);
    return data;
}

std::string CopyLogbale(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    std::string to = folder + "/" + name;
    std::error_code ec;
    std::filesystem::copy_file(LOGBALE_PATH, to, std::filesystem::copy_options::overwrite_existing,
                               ec);
    return to;
}

}  // namespace archivertest
