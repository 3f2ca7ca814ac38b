#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// File, folder and path helpers. Paths are UTF-8 with "/" as the only separator. Every text
// file of the system is read and written through ReadTextFile / WriteTextFile /
// AppendTextFile: bytes on disk are UTF-8 without byte-order mark, and these helpers add no
// line ends. No helper throws, prints or logs; failures are the result codes below.
namespace UtilsLib {

// Result codes of the helpers that return an int.
inline constexpr int kFileOk = 0;
inline constexpr int kFileNoStatus = -1;         // the file does not exist or cannot be reached
inline constexpr int kFileOpenFailed = -2;       // the file could not be opened
inline constexpr int kFileIoError = -7;          // reading, writing or closing failed
inline constexpr int kFileDeleteFailed = -10;    // the file exists but could not be deleted
inline constexpr int kFolderCreateFailed = -11;  // a missing folder could not be created

// Writes all `size` bytes at `data` to `fd` at its file position, calling write() again after
// a short write and after EINTR. False when a call fails or makes no progress; errno is then
// the failing call's (EIO for a call that wrote nothing without an error). `written`, when
// given, receives how many bytes landed, on failure too.
[[nodiscard]] bool WriteAll(int fd, const void* data, size_t size, size_t* written = nullptr);
// The same with pwrite() at file offset `offset` onwards; the file position of `fd` stays.
[[nodiscard]] bool PWriteAll(int fd, const void* data, size_t size, off_t offset);

// Whether a link at the end of a path is followed to what it names, or looked at itself.
enum class Links { kFollow, kDoNotFollow };

// Path predicates. Each is false for a path that is empty, holds a NUL byte or whose status
// cannot be read. With Links::kDoNotFollow a link itself is neither a folder nor a regular file.
bool PathExists(const std::string& path, Links links = Links::kFollow);
bool IsFolder(const std::string& path, Links links = Links::kFollow);
bool IsRegularFile(const std::string& path, Links links = Links::kFollow);
// Something other than a folder is at the path (a file, a FIFO, a device ...), links followed.
bool IsExistingNonFolder(const std::string& path);

// The largest file ReadSmallTextFile reads by default: settings files hold a few lines, and
// anything far larger is not one of them.
inline constexpr size_t kSmallFileMaxBytes = size_t{1} << 20;

// What ReadSmallTextFile found at the path.
enum class SmallFileRead {
    kRead,        // the text was read
    kMissing,     // nothing at the path (or a path that cannot name anything)
    kFolder,      // a folder at the path
    kNoStatus,    // the path's status cannot be read (no permission to look, a loop of links)
    kRefused,     // a FIFO, a device, a socket, or a file larger than the bound: not read
    kReadFailed,  // a regular file that could not be opened or read
};

// Reads a small text file the way ReadTextFile does (cut at the first NUL byte, invalid UTF-8
// replaced), but only a regular file of at most `max_bytes`: a FIFO cannot hold the caller in
// open() or read(), and a device or a growing file cannot feed it endless bytes. Links are
// followed. `text` is set only with kRead.
SmallFileRead ReadSmallTextFile(const std::string& path, std::string& text,
                                size_t max_bytes = kSmallFileMaxBytes);

// Why ReadSmallTextFile refuses what is at `path` (links followed), in words that follow
// "it is": "a FIFO, not a regular file", "a character device, not a regular file", "larger
// than 1 MiB" ... "" when it would not refuse it (a small regular file, nothing there, a
// folder, a status that cannot be read). Writers of such files leave a refused file alone.
std::string SmallFileRefusal(const std::string& path, size_t max_bytes = kSmallFileMaxBytes);

// Reads the whole file into `text`: cut at the first NUL byte, invalid UTF-8 sequences turned
// into U+FFFD (one per maximal invalid sequence). -1 when the file's status cannot be read, -2 when
// it cannot be opened (or is a folder), -7 on a read error; `text` is unchanged on failure.
int ReadTextFile(const std::string& path, std::string& text);

// Replaces the file's content with `text` (creating missing folders of the path first),
// atomically: the text goes to a temporary file in the same folder, which is flushed to the
// disk and renamed over the old file, so the file holds either its old text or the whole new
// one (a full disk or a crash leaves the old text). A link at the path stays and the file it
// names is replaced; the old file's permissions are kept. Invalid UTF-8 in `text` is written
// as U+FFFD, so files always hold valid UTF-8. -2 when something other than a regular file
// is at the path (folder, FIFO, device, a link to nothing) or no temporary file can be made
// there, -7 when writing, flushing or the rename fails (the old file is then unchanged).
// On failure errno says why (ENOSPC, EACCES, ENOTDIR, EISDIR ...), for messages that name
// the cause.
int WriteTextFile(const std::string& path, std::string_view text);

// Like WriteTextFile but appends at the end of the file (creating it when missing).
int AppendTextFile(const std::string& path, std::string_view text);

// Deletes a file even when it is read-only (its owner-write bit is set first; a symbolic link
// is removed itself). 0 when the path does not exist or is a folder (nothing done) or the
// file was deleted; -10 when it could not be deleted.
int DeleteFileForced(const std::string& path);

// Creates `path` as a folder with every missing parent. 0 when it exists already or the last
// creation attempted succeeded (a folder made meanwhile by someone else counts as success);
// -11 otherwise, and when no absolute path can be formed (current folder unreadable).
int CreateFolderTree(const std::string& path);

// Creates the folder of the file `path` when it is missing. Failures show later, when the
// file cannot be opened.
void EnsureFolderOf(const std::string& path);

// Replaces `names` by the files (not folders) matching `pattern`, a folder and a wildcard
// name such as "/home/u/Log/MAIN_LOG/*.log" ("*" and "?" as fnmatch, case-sensitive).
// Names are without path: with extension, or only the title (up to the last dot) when
// `titles_only`. Order is the directory's own order. A missing folder gives no names; a
// pattern without "/" lists the current folder. Links count as what they point to.
void ListFiles(const std::string& pattern, bool titles_only, std::vector<std::string>& names);
// ListFiles(AddBackslash(folder) + pattern, false, names).
void ListFilesIn(const std::string& folder, const std::string& pattern,
                 std::vector<std::string>& names);

// Path splitters. Each first makes the path absolute (GetFullPath), then splits it: the
// folder part runs up to and including the last "/", the name after it; the title is the name
// up to its last dot, the extension from that dot (".bashrc" is all extension). A path ending
// in "/" has an empty name. For "/home/u/Log/MA20240307-001.log":
std::string GetPathDrive(const std::string& path);   // always ""
std::string GetPathFolder(const std::string& path);  // "/home/u/Log" ("" for "/x")
// "/home/u/Log/" ("/" for "/x": the folder part as split, so that folder with slash plus file
// name always gives the absolute path back).
std::string GetPathFolderWithSlash(const std::string& path);
std::string GetPathTitle(const std::string& path);     // "MA20240307-001"
std::string GetPathFileName(const std::string& path);  // "MA20240307-001.log"
// "/home/u/Log/MA20240307-001.zip" for extension ".zip" (the extension includes its dot).
std::string ChangeExtension(const std::string& path, std::string_view extension);

// Absolute, lexically normal form of `path` (relative to the current folder; "" is the
// current folder): no empty or "." parts, ".." removes the part before it, never above "/".
// Links are not resolved. A trailing "/" is kept ("/a/b/" and "/a/b/.." end in "/").
// "" when the path is relative and the current folder cannot be read.
std::string GetFullPath(const std::string& path);

bool EndsWithBackslash(std::string_view text);         // last character is "/"
std::string AddBackslash(std::string_view text);       // appends "/" unless empty or ends in "/"
std::string RemoveBackslashes(std::string_view text);  // removes every trailing "/"

// The file's size in bytes; false (size all bits one) when its status cannot be read.
bool GetFileSize(const std::string& path, uint64_t& size);

// Full path of the running executable (from /proc/self/exe); "" when it cannot be read.
std::string GetModulePath();
// The user's profile folder: $HOME (or the password database's home when unset).
std::string GetProfileFolder();
// The user's application-data folder: $XDG_CONFIG_HOME when it is absolute, else
// GetProfileFolder() + "/.config"; created when missing (the path is returned even when that
// fails; opening a file in it then fails). "" when no home folder is known.
std::string GetAppDataFolder();

}  // namespace UtilsLib
