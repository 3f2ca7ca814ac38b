#pragma once

// The files a user can place where a program expects a small regular file of its own, each of
// which must be refused without blocking: a FIFO (open() would wait for a writer), a link to an
// endless device, and a file larger than the readers take.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

struct SpecialFile {
    const char* name;
    const char* refusal;  // how the readers describe it
};

inline constexpr SpecialFile kSpecialFiles[] = {
    {"fifo", "a FIFO, not a regular file"},
    {"link to /dev/zero", "a character device, not a regular file"},
    {"oversized", "larger than 1 MiB"},
};

// Puts `kind` at `path`, in place of whatever was there; `oversized` is the oversized file's
// text. False when it could not be made.
inline bool PlaceSpecialFile(const SpecialFile& kind, const std::string& path,
                             const std::string& oversized) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove(path, error);
    const std::string name = kind.name;
    if (name == "fifo") return ::mkfifo(path.c_str(), 0600) == 0;
    if (name == "oversized") {
        std::ofstream(path, std::ios::binary) << oversized;
        return fs::file_size(path, error) == oversized.size();
    }
    fs::create_symlink("/dev/zero", path, error);
    return !error;
}

}  // namespace testsupport
