#include "utility/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "utility/string_util.h"
#include "utility/unique_fd.h"

namespace UtilsLib {

namespace {

// A path with a NUL byte would silently name a different (shorter) path in every system call,
// so such paths are treated as names of nothing.
bool UsablePath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

// The status of `path`, of a link itself with Links::kDoNotFollow; false for an unusable path.
bool StatusOf(const std::string& path, Links links, struct stat& st) {
    if (!UsablePath(path)) return false;
    return (links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

// The text of file bytes as every reader of this system sees it: cut at the first NUL byte,
// invalid UTF-8 sequences replaced by U+FFFD.
std::string DecodeText(std::string bytes) {
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);
    return CStringUtil::IsValidUtf8(bytes) ? std::move(bytes) : CStringUtil::ToValidUtf8(bytes);
}

// Writes of more than this are split, as write() may not take more than SSIZE_MAX at once.
constexpr size_t kMaxWriteCall = size_t{1} << 30;

// The pieces of an absolute path the way _splitpath-style splitters see them, with "/" as the
// only separator: `folder` is everything up to and including the last "/", `title` the name
// up to its last dot, `extension` the rest (with its dot, empty when the name has no dot).
struct PathParts {
    std::string folder;
    std::string title;
    std::string extension;
};

PathParts SplitPath(const std::string& path) {
    const std::string full = GetFullPath(path);
    PathParts parts;
    const size_t slash = full.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    parts.folder = full.substr(0, name_start);
    const std::string name = full.substr(name_start);
    const size_t dot = name.rfind('.');
    parts.title = name.substr(0, dot);
    if (dot != std::string::npos) parts.extension = name.substr(dot);
    return parts;
}

// Title of a bare file name: the name up to its last dot.
std::string TitleOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

// Writes `text` to `fd` whole. Files hold valid UTF-8 only; text from outside that is not gets
// its bad sequences replaced, the same way reading would.
bool WriteValidUtf8(int fd, std::string_view text) {
    if (CStringUtil::IsValidUtf8(text)) return WriteAll(fd, text.data(), text.size());
    const std::string valid = CStringUtil::ToValidUtf8(text);
    return WriteAll(fd, valid.data(), valid.size());
}

int AppendFile(const std::string& path, std::string_view text) {
    EnsureFolderOf(path);
    if (!UsablePath(path)) return kFileOpenFailed;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND, 0666));
    if (!fd.Valid()) return kFileOpenFailed;
    bool ok = WriteValidUtf8(fd.Get(), text);
    if (!fd.Close()) ok = false;
    return ok ? kFileOk : kFileIoError;
}

}  // namespace

int ReadTextFile(const std::string& path, std::string& text) {
    struct stat st;
    if (!UsablePath(path) || ::stat(path.c_str(), &st) != 0) return kFileNoStatus;
    if (S_ISDIR(st.st_mode)) return kFileOpenFailed;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return kFileOpenFailed;
    // Read to the end rather than trusting the size seen before opening: the file may grow or
    // shrink in between.
    std::string bytes;
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kFileIoError;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    if (!fd.Close()) return kFileIoError;
    text = DecodeText(std::move(bytes));
    return kFileOk;
}

bool WriteAll(int fd, const void* data, size_t size, size_t* written) {
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, std::min(size - done, kMaxWriteCall));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that reports no bytes and no error would repeat for ever.
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (written != nullptr) *written = done;
    return ok;
}

bool PWriteAll(int fd, const void* data, size_t size, off_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, std::min(size - done, kMaxWriteCall),
                                   offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PathExists(const std::string& path, Links links) {
    struct stat st;
    return StatusOf(path, links, st);
}

bool IsFolder(const std::string& path, Links links) {
    struct stat st;
    return StatusOf(path, links, st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path, Links links) {
    struct stat st;
    return StatusOf(path, links, st) && S_ISREG(st.st_mode);
}

bool IsExistingNonFolder(const std::string& path) {
    struct stat st;
    return StatusOf(path, Links::kFollow, st) && !S_ISDIR(st.st_mode);
}

SmallFileRead ReadSmallTextFile(const std::string& path, std::string& text, size_t max_bytes) {
    if (!UsablePath(path)) return SmallFileRead::kMissing;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::kMissing
                                                   : SmallFileRead::kNoStatus;
    }
    if (S_ISDIR(st.st_mode)) return SmallFileRead::kFolder;
    auto too_large = [max_bytes](const struct stat& s) {
        return static_cast<uint64_t>(s.st_size) > max_bytes;
    };
    if (!S_ISREG(st.st_mode) || too_large(st)) return SmallFileRead::kRefused;
    // O_NONBLOCK and a second look at the opened file: the path may have been replaced by a
    // FIFO or a device since.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return SmallFileRead::kReadFailed;
    if (!S_ISREG(st.st_mode) || too_large(st)) return SmallFileRead::kRefused;
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SmallFileRead::kReadFailed;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        // A file that grows while it is read is refused like one that was too large.
        if (bytes.size() > max_bytes) return SmallFileRead::kRefused;
    }
    text = DecodeText(std::move(bytes));
    return SmallFileRead::kRead;
}

std::string SmallFileRefusal(const std::string& path, size_t max_bytes) {
    struct stat st;
    if (!UsablePath(path) || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
    if (S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) <= max_bytes) return "";
        constexpr size_t kMiB = size_t{1} << 20;
        return max_bytes % kMiB == 0 && max_bytes > 0
                   ? "larger than " + std::to_string(max_bytes / kMiB) + " MiB"
                   : "larger than " + std::to_string(max_bytes) + " bytes";
    }
    const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a special file";
    return std::string(kind) + ", not a regular file";
}

// The whole file is replaced through a temporary file in the same folder: written, flushed to
// the disk, then renamed over the old one. A reader, a crash or a full disk therefore finds
// either the old text or the whole new one, never a cut file. A link at the path is kept:
// the file it names is replaced. The new file keeps the old one's permissions (and owner, where
// this process may set it).
int WriteTextFile(const std::string& path, std::string_view text) {
    EnsureFolderOf(path);
    if (!UsablePath(path)) {
        errno = EINVAL;
        return kFileOpenFailed;
    }
    std::string target = path;
    struct stat st;
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed) {
        // Only a regular file is replaced: a folder, FIFO or device at the path is left alone.
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return kFileOpenFailed;
        }
        struct stat link;
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* resolved = ::realpath(path.c_str(), nullptr);
            if (resolved == nullptr) return kFileOpenFailed;
            target = resolved;
            std::free(resolved);
        }
        // A file this process may not write stays as it is (a read-only settings file is a
        // write failure), even though the folder would let it be replaced.
        if (::access(target.c_str(), W_OK) != 0) return kFileOpenFailed;
    } else if (errno != ENOENT) {
        return kFileOpenFailed;
    } else {
        struct stat link;
        // A link that names nothing: do not create a file wherever it points.
        if (::lstat(path.c_str(), &link) == 0) {
            errno = ENOENT;
            return kFileOpenFailed;
        }
    }

    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd.Valid(); ++attempt) {
        temp = folder + "." + name + ".new-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        existed ? 0600 : 0666));
        if (!fd.Valid() && errno != EEXIST) return kFileOpenFailed;
    }
    if (!fd.Valid()) return kFileOpenFailed;
    if (existed) {
        [[maybe_unused]] int ignored = ::fchown(fd.Get(), st.st_uid, st.st_gid);
        ::fchmod(fd.Get(), st.st_mode & 07777);
    }
    bool ok = WriteValidUtf8(fd.Get(), text);
    ok = ::fsync(fd.Get()) == 0 && ok;
    ok = fd.Close() && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int why = errno;  // the failure's cause, for the caller's message
        ::unlink(temp.c_str());
        errno = why;
        return kFileIoError;
    }
    // Make the rename itself durable; a failure here changes nothing that can be reported.
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
    return kFileOk;
}

int AppendTextFile(const std::string& path, std::string_view text) {
    return AppendFile(path, text);
}

int DeleteFileForced(const std::string& path) {
    struct stat st;
    // lstat: a symbolic link is removed itself, never the object it points to.
    if (!UsablePath(path) || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return kFileOk;
    }
    // The read-only state of a file is its missing owner-write bit. Linux lets the folder's
    // permission decide about deletion, but the file is made writable first all the same, so
    // that a file that comes back (or a folder shared with another system) is not left locked.
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    }
    return ::unlink(path.c_str()) == 0 ? kFileOk : kFileDeleteFailed;
}

int CreateFolderTree(const std::string& path) {
    const std::string p = AddBackslash(GetFullPath(path));
    // No usable absolute path means nothing can be created; that is a failure, not success.
    if (!UsablePath(p)) return kFolderCreateFailed;
    if (IsFolder(p)) return kFileOk;
    // Walk the "/" of p after the root one; each prefix in front of a "/" is a folder of the
    // tree. Only the last creation attempted decides the result.
    bool attempted = false;
    bool last_ok = true;
    for (size_t slash = p.find('/', 1); slash != std::string::npos;
         slash = p.find('/', slash + 1)) {
        const std::string part = p.substr(0, slash);
        if (IsFolder(part)) continue;
        attempted = true;
        // Another thread or process may create the same folder at the same moment; the
        // folder existing afterwards is what counts.
        last_ok = ::mkdir(part.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(part));
    }
    return (!attempted || last_ok) ? kFileOk : kFolderCreateFailed;
}

void EnsureFolderOf(const std::string& path) {
    const std::string folder = GetPathFolder(path);
    if (!folder.empty() && !IsFolder(folder)) CreateFolderTree(folder);
}

void ListFiles(const std::string& pattern, bool titles_only, std::vector<std::string>& names) {
    names.clear();
    if (pattern.find('\0') != std::string::npos) return;
    const size_t slash = pattern.rfind('/');
    std::string folder;
    std::string wildcard;
    if (slash == std::string::npos) {
        folder = ".";
        wildcard = pattern;
    } else {
        folder = slash == 0 ? "/" : pattern.substr(0, slash);
        wildcard = pattern.substr(slash + 1);
    }
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::fnmatch(wildcard.c_str(), name.c_str(), 0) != 0) continue;
        bool folder_entry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // The type is not known from the entry (or it is a link): ask for the object's own
            // type, following the link, so a link to a folder is skipped like the folder.
            struct stat st;
            folder_entry = ::fstatat(dir_fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder_entry) continue;
        names.push_back(titles_only ? TitleOf(name) : name);
    }
    ::closedir(dir);
}

void ListFilesIn(const std::string& folder, const std::string& pattern,
                 std::vector<std::string>& names) {
    ListFiles(AddBackslash(folder) + pattern, false, names);
}

std::string GetPathDrive(const std::string&) { return {}; }

std::string GetPathFolder(const std::string& path) {
    return RemoveBackslashes(SplitPath(path).folder);
}

std::string GetPathFolderWithSlash(const std::string& path) {
    // The folder part as split, which always ends with "/": for a file in the root that is "/"
    // (adding a slash to the empty GetPathFolder would give "" and turn the path relative).
    return SplitPath(path).folder;
}

std::string GetPathTitle(const std::string& path) { return SplitPath(path).title; }

std::string GetPathFileName(const std::string& path) {
    PathParts parts = SplitPath(path);
    return parts.title + parts.extension;
}

std::string ChangeExtension(const std::string& path, std::string_view extension) {
    PathParts parts = SplitPath(path);
    return parts.folder + parts.title + std::string(extension);
}

std::string GetFullPath(const std::string& path) {
    std::string absolute;
    if (!path.empty() && path[0] == '/') {
        absolute = path;
    } else {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) return {};
        absolute = cwd;
        std::free(cwd);
        if (!path.empty()) absolute += "/" + path;
    }
    // Lexical normalisation: drop empty and "." components, let ".." remove the one before it
    // (never above the root). A path that named a folder by its form ("x/", "x/.", "x/..")
    // keeps its trailing "/".
    std::vector<std::string_view> parts;
    std::string_view rest(absolute);
    bool trailing_slash = false;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        const bool last = slash == std::string_view::npos;
        trailing_slash = !last || part == "." || part == "..";
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        trailing_slash = !last;
        parts.push_back(part);
    }
    std::string normal;
    for (const auto& part : parts) {
        normal += '/';
        normal += part;
    }
    if (normal.empty() || trailing_slash) normal += '/';
    return normal;
}

bool EndsWithBackslash(std::string_view text) { return !text.empty() && text.back() == '/'; }

std::string AddBackslash(std::string_view text) {
    std::string result(text);
    if (!result.empty() && result.back() != '/') result += '/';
    return result;
}

std::string RemoveBackslashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

bool GetFileSize(const std::string& path, uint64_t& size) {
    struct stat st;
    if (!UsablePath(path) || ::stat(path.c_str(), &st) != 0) {
        size = std::numeric_limits<uint64_t>::max();
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

std::string GetModulePath() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        // The link may have been cut to the buffer's size: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetProfileFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

std::string GetAppDataFolder() {
    std::string folder;
    // Only an absolute $XDG_CONFIG_HOME counts; a relative one is to be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        folder = RemoveBackslashes(config);
        if (folder.empty()) folder = "/";
    } else {
        const std::string home = GetProfileFolder();
        if (home.empty()) return {};
        folder = AddBackslash(home) + ".config";
    }
    if (!IsFolder(folder)) CreateFolderTree(folder);
    return folder;
}

}  // namespace UtilsLib
