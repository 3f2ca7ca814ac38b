/*
 * Gives archiver tests their file fixtures: set timestamps, listings of leftover temporary files,
 * generated contents and a private copy of the program. Both content generators step the same
 * xorshift generator through a state local to each call, so no state is shared and calls may come
 * in any order.
 */
#include "tests/support/archiver_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/local_time.h"

namespace archivertest {

void SetFileTime(const std::string& path, int64_t time) {
    timespec times[2];
    // Entry 0 is the access time and entry 1 the modification time; both get the same whole
    // second.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<int64_t>(testsupport::LocalTime(year, month, day, hour, minute, second));
}

std::vector<std::string> TempFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list; names otherwise come in directory
    // order, unsorted.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* item = ::readdir(dir)) {
            // 16 is the length of the prefix, so any suffix matches.
            if (std::strncmp(item->d_name, "Logbale.temp.$$$", 16) == 0) {
                names.emplace_back(item->d_name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

namespace {

// A zero state would stay zero, so callers add a constant to the multiplied seed: seed 0 starts at
// 1 or 7.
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
        // At most 52 characters result, so the buffer never truncates and n is the exact length.
        int n = std::snprintf(line, sizeof line, "[%02u:%02u:%02u.%03u]: %s %s id=%u value=%u\r\n",
                              (ms / 3600000) % 24, (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000,
                              kWords[Next(state) % 15], kWords[Next(state) % 15],
                              Next(state) % 100000, Next(state) % 1000);
        text.append(line, static_cast<size_t>(n));
    }
    // The loop may overshoot; this cuts to exactly `bytes`, possibly mid-line.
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
