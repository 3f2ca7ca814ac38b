#include "archiver/zip_temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archiver/zip_writer.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace zipwriter {

using UtilsLib::UniqueFd;

namespace {

constexpr size_t kCopyBuffer = 1024 * 1024;  // bytes copied at once across file systems

// Flushes the folder that holds `path`, so that a rename into it survives a crash.
bool SyncFolderOf(const std::string& path) {
    const std::string folder = UtilsLib::GetPathFolder(path);
    UniqueFd dir(::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) return false;
    // Some file systems cannot flush a folder; the data itself was flushed already.
    return ::fsync(dir.Get()) == 0 || errno == EINVAL;
}

// Copies the file `from` to a new file in the folder of `to` and renames it over `to`:
// the move across file systems. 0 or -9.
int CopyIntoPlace(const std::string& from, const std::string& to) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0) return -9;
    TempFile copy;
    if (!CreateTempFile(UtilsLib::GetPathFolderWithSlash(to) + kTempName, st.st_mode & 0777,
                        copy)) {
        return -9;
    }
    bool ok = true;
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 ||
            (n > 0 && !UtilsLib::WriteAll(copy.fd.Get(), buffer.data(), static_cast<size_t>(n)))) {
            ok = false;
        }
        if (n <= 0) break;
    }
    ok = ok && ::fsync(copy.fd.Get()) == 0;
    ok = copy.fd.Close() && ok;
    ok = ok && ::rename(copy.path.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(copy.path.c_str());
        return -9;
    }
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

bool CreateTempFile(const std::string& stem, unsigned mode, TempFile& temp) {
    // Names only need to differ; O_EXCL settles any collision.
    static std::atomic<uint64_t> counter{0};
    uint64_t state =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) << 48);
    auto next_random = [&state] {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = UtilsLib::CStringUtil::Format(
            "%s.%ld.%08llx", stem.c_str(), static_cast<long>(::getpid()),
            static_cast<unsigned long long>(next_random() & 0xFFFFFFFFu));
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
        if (!fd.Valid()) {
            if (errno == EEXIST || errno == EINTR) continue;
            return false;
        }
        // A cleaner of another run may have taken the new file for a dead one before it was
        // locked; then it is gone from its path and another name is tried.
        struct stat by_fd {
        }, by_path{};
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.Get(), &by_fd) != 0 ||
            ::lstat(path.c_str(), &by_path) != 0 || by_fd.st_ino != by_path.st_ino ||
            by_fd.st_dev != by_path.st_dev) {
            continue;
        }
        temp.path = std::move(path);
        temp.fd.Reset(fd.Release());
        return true;
    }
    return false;
}

int MoveToArchive(const std::string& temp_path, const std::string& archive_path) {
    if (!UtilsLib::IsRegularFile(temp_path, UtilsLib::Links::kDoNotFollow)) return -1;
    std::string folder = UtilsLib::GetPathFolder(archive_path);
    if (!folder.empty()) UtilsLib::CreateFolderTree(folder);
    if (::rename(temp_path.c_str(), archive_path.c_str()) != 0) {
        if (errno != EXDEV || CopyIntoPlace(temp_path, archive_path) != 0) return -9;
    }
    return SyncFolderOf(archive_path) ? 0 : -9;
}

void RemoveStaleTempFilesIn(const std::string& folder_path) {
    const std::string folder = UtilsLib::AddBackslash(folder_path);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir)) {
        if (std::strncmp(item->d_name, kTempName, sizeof(kTempName) - 1) == 0) {
            names.emplace_back(item->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        std::string path = folder + name;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat by_fd {
        }, by_path{};
        if (!fd.Valid() || ::fstat(fd.Get(), &by_fd) != 0 || !S_ISREG(by_fd.st_mode)) continue;
        // A free lock means that the run which made the file has ended.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::lstat(path.c_str(), &by_path) == 0 && by_path.st_ino == by_fd.st_ino &&
            by_path.st_dev == by_fd.st_dev) {
            ::unlink(path.c_str());
        }
    }
}

}  // namespace zipwriter

std::string GetZipTempStem() {
    return UtilsLib::AddBackslash(UtilsLib::GetProfileFolder()) + zipwriter::kTempName;
}

void RemoveStaleZipTempFiles() { zipwriter::RemoveStaleTempFilesIn(UtilsLib::GetProfileFolder()); }
