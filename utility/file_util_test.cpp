#include "utility/file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "utility/unique_fd.h"

namespace UtilsLib {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}
bool AnythingAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

using testsupport::ScopedEnv;

TEST(FileUtilTest, FullPathIsAbsoluteAndLexicallyNormal) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case kCases[] = {
        {"/a/b/c.log", "/a/b/c.log"},
        {"/a//b/./c.log", "/a/b/c.log"},
        {"/a/b/../c.log", "/a/c.log"},
        {"/../../a", "/a"},
        {"/a/b/", "/a/b/"},
        {"/a/b/.", "/a/b/"},
        {"/a/b/..", "/a/"},
        {"/", "/"},
        {"///", "/"},
        {"//x", "/x"},
        {"x.log", cwd + "/x.log"},
        {"./x/../y", cwd + "/y"},
        {"", cwd},
    };
    for (const auto& c : kCases) EXPECT_EQ(GetFullPath(c.path), c.expected) << c.path;
}

TEST(FileUtilTest, PathSplitters) {
    struct Case {
        std::string path;
        std::string folder;
        std::string folder_with_slash;
        std::string title;
        std::string file_name;
        std::string zip;
    };
    const Case kCases[] = {
        {"/home/u/Log/MA20240307-001.log", "/home/u/Log", "/home/u/Log/", "MA20240307-001",
         "MA20240307-001.log", "/home/u/Log/MA20240307-001.zip"},
        {"/home/u/Log/a.b.log", "/home/u/Log", "/home/u/Log/", "a.b", "a.b.log",
         "/home/u/Log/a.b.zip"},
        {"/home/u/Log/README", "/home/u/Log", "/home/u/Log/", "README", "README",
         "/home/u/Log/README.zip"},
        {"/home/u/.bashrc", "/home/u", "/home/u/", "", ".bashrc", "/home/u/.zip"},
        {"/home/u/../v/x.log", "/home/v", "/home/v/", "x", "x.log", "/home/v/x.zip"},
        // A file in the root: its folder is empty, but the folder with slash stays "/", so a
        // changed extension still names a file in the root.
        {"/x.log", "", "/", "x", "x.log", "/x.zip"},
        // A path ending in "/" names a folder: no name part.
        {"/home/u/Log/", "/home/u/Log", "/home/u/Log/", "", "", "/home/u/Log/.zip"},
        {"/", "", "/", "", "", "/.zip"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(GetPathDrive(c.path), "") << c.path;
        EXPECT_EQ(GetPathFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(GetPathFolderWithSlash(c.path), c.folder_with_slash) << c.path;
        EXPECT_EQ(GetPathTitle(c.path), c.title) << c.path;
        EXPECT_EQ(GetPathFileName(c.path), c.file_name) << c.path;
        EXPECT_EQ(ChangeExtension(c.path, ".zip"), c.zip) << c.path;
    }
    // Relative paths are split after being made absolute.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(GetPathFolder("sub/x.log"), cwd + "/sub");
    EXPECT_EQ(GetPathFileName("sub/x.log"), "x.log");

    EXPECT_FALSE(EndsWithBackslash(""));
    EXPECT_TRUE(EndsWithBackslash("/a/"));
    EXPECT_FALSE(EndsWithBackslash("/a"));
    EXPECT_EQ(AddBackslash(""), "");
    EXPECT_EQ(AddBackslash("/a"), "/a/");
    EXPECT_EQ(AddBackslash("/a/"), "/a/");
    EXPECT_EQ(RemoveBackslashes("/a///"), "/a");
    EXPECT_EQ(RemoveBackslashes("///"), "");
    EXPECT_EQ(RemoveBackslashes(""), "");
}

TEST(FileUtilTest, TextFilesRoundTrip) {
    TempDir dir;
    const std::string path = dir / "new/deeper/file.txt";
    EXPECT_EQ(WriteTextFile(path, "line 1\r\n\xC3\xA9\r\n"), kFileOk);  // folders created first
    std::string text = "stale";
    EXPECT_EQ(ReadTextFile(path, text), kFileOk);
    EXPECT_EQ(text, "line 1\r\n\xC3\xA9\r\n");

    EXPECT_EQ(AppendTextFile(path, "more"), kFileOk);
    EXPECT_EQ(TempDir::Read(path), "line 1\r\n\xC3\xA9\r\nmore");
    EXPECT_EQ(AppendTextFile(dir / "other/appended.txt", "x"), kFileOk);
    EXPECT_EQ(TempDir::Read(dir / "other/appended.txt"), "x");

    EXPECT_EQ(WriteTextFile(path, ""), kFileOk);  // an existing file is left empty
    EXPECT_TRUE(AnythingAt(path));
    EXPECT_EQ(TempDir::Read(path), "");
    EXPECT_EQ(ReadTextFile(path, text), kFileOk);
    EXPECT_EQ(text, "");

    // Text that is not valid UTF-8 is stored as valid UTF-8.
    EXPECT_EQ(WriteTextFile(path, "a\xFF"), kFileOk);
    EXPECT_EQ(TempDir::Read(path), "a\xEF\xBF\xBD");
}

TEST(FileUtilTest, ReadTextFileConvertsAndCuts) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case kCases[] = {
        {"cut at the first NUL", std::string("ab\0cd", 5), "ab"},
        {"invalid UTF-8", "a\xC3(\xFF", "a\xEF\xBF\xBD(\xEF\xBF\xBD"},
        // UTF-16 with byte-order mark: the mark's two bytes (each invalid) and the first
        // Latin character, then the NUL of its upper half ends the text.
        {"UTF-16 with mark",
         std::string("\xFF\xFE"
                     "A\0B\0",
                     6),
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "A"},
        {"byte-order mark of UTF-8 kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
    };
    for (const auto& c : kCases) {
        std::string text;
        EXPECT_EQ(ReadTextFile(dir.Write("in.txt", c.bytes), text), kFileOk) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(FileUtilTest, TextFileErrors) {
    TempDir dir;
    std::string text = "untouched";
    EXPECT_EQ(ReadTextFile(dir / "missing.txt", text), kFileNoStatus);
    EXPECT_EQ(ReadTextFile("", text), kFileNoStatus);
    EXPECT_EQ(ReadTextFile(dir.Path(), text), kFileOpenFailed);
    // A path with a NUL inside would name another file in every system call.
    dir.Write("a", "secret");
    EXPECT_EQ(ReadTextFile(std::string(dir / "a") + std::string("\0.txt", 5), text), kFileNoStatus);
    // A read error from the kernel: reading at address 0 of the process's own memory.
    EXPECT_EQ(ReadTextFile("/proc/self/mem", text), kFileIoError);
    EXPECT_EQ(text, "untouched");

    EXPECT_EQ(WriteTextFile(dir.Path(), "x"), kFileOpenFailed);       // a folder
    EXPECT_EQ(WriteTextFile(dir / "a/b.txt", "x"), kFileOpenFailed);  // "a" is a file
    EXPECT_EQ(AppendTextFile(dir / "a/b.txt", "x"), kFileOpenFailed);
    EXPECT_EQ(TempDir::Read(dir / "a"), "secret");
    // A device is not replaced by a file; appending to one that is always full fails at the
    // write, not at the open.
    EXPECT_EQ(WriteTextFile("/dev/full", "x"), kFileOpenFailed);
    EXPECT_EQ(AppendTextFile("/dev/full", "x"), kFileIoError);
}

// A rewrite replaces the file as a whole: what stands at the path decides what is replaced,
// permissions stay, and no temporary file is left behind.
TEST(FileUtilTest, WriteTextFileReplacesOnlyARegularFileWhole) {
    struct Case {
        const char* name;
        std::function<void(const TempDir& dir, const std::string& path)> plant;
        int result;
        const char* content;  // of "settings.ini" afterwards (nullptr: not a regular file)
    };
    const Case cases[] = {
        {"new file", [](const TempDir&, const std::string&) {}, kFileOk, "new"},
        {"old file, owner only",
         [](const TempDir& dir, const std::string& path) {
             dir.Write("settings.ini", "old text");
             fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
         },
         kFileOk, "new"},
        {"link to a file elsewhere",
         [](const TempDir& dir, const std::string& path) {
             dir.Write("real/settings.ini", "old text");
             fs::create_symlink(dir / "real/settings.ini", path);
         },
         kFileOk, "new"},
        {"link to nothing",
         [](const TempDir& dir, const std::string& path) {
             fs::create_symlink(dir / "real/missing.ini", path);
         },
         kFileOpenFailed, nullptr},
        {"fifo",
         [](const TempDir&, const std::string& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         kFileOpenFailed, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "settings.ini";
        c.plant(dir, path);
        std::error_code ec;
        const bool was_link = fs::is_symlink(path, ec);
        const auto perms_before = fs::status(path, ec).permissions();
        EXPECT_EQ(WriteTextFile(path, "new"), c.result) << c.name;
        if (c.content != nullptr) {
            EXPECT_EQ(TempDir::Read(path), c.content) << c.name;
            if (perms_before != fs::perms::unknown) {
                EXPECT_EQ(fs::status(path).permissions(), perms_before) << c.name;
            }
        }
        EXPECT_EQ(fs::is_symlink(path, ec), was_link) << c.name;
        EXPECT_FALSE(fs::exists(dir / "real/missing.ini", ec)) << c.name;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
            EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos)
                << c.name << ": " << entry.path();
        }
    }
}

// On a full disk a rewrite fails and the file keeps its old text whole, where writing in
// place would leave it cut at the last block that fitted.
TEST(FileUtilTest, WriteTextFileOnAFullDiskKeepsTheOldText) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const std::string disk = dir / "disk";
    fs::create_directories(disk);
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + disk + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const std::string path = disk + "/logvane.ini";
    const std::string old_text(3000, 'o');
    ASSERT_EQ(WriteTextFile(path, old_text), kFileOk);
    // Fill the rest of the disk.
    {
        std::FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
    }
    EXPECT_EQ(WriteTextFile(path, std::string(6000, 'n')), kFileIoError);
    EXPECT_EQ(TempDir::Read(path), old_text);
    std::vector<std::string> names;
    ListFilesIn(disk, "*", names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "logvane.ini"}));
    fs::remove(disk + "/filler");
    EXPECT_EQ(WriteTextFile(path, std::string(6000, 'n')), kFileOk);
    EXPECT_EQ(TempDir::Read(path), std::string(6000, 'n'));
    EXPECT_EQ(std::system(("umount '" + disk + "'").c_str()), 0);
}

TEST(FileUtilTest, DeleteFileForced) {
    TempDir dir;
    const std::string read_only = dir.Write("ro.log", "x");
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    EXPECT_EQ(DeleteFileForced(read_only), kFileOk);
    EXPECT_FALSE(AnythingAt(read_only));

    EXPECT_EQ(DeleteFileForced(dir / "missing.log"), kFileOk);
    EXPECT_EQ(DeleteFileForced(dir.Path()), kFileOk);
    EXPECT_TRUE(IsDirectory(dir.Path()));

    // A link is removed itself; what it points to stays.
    const std::string target = dir.Write("target.log", "keep");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "link.log").c_str()), 0);
    EXPECT_EQ(DeleteFileForced(dir / "link.log"), kFileOk);
    EXPECT_FALSE(AnythingAt(dir / "link.log"));
    EXPECT_EQ(TempDir::Read(target), "keep");

    // A file the system refuses to delete, whoever asks.
    EXPECT_EQ(DeleteFileForced("/proc/self/status"), kFileDeleteFailed);

    // In a folder that refuses changes the file cannot go: -10, and it is made writable.
    if (::geteuid() != 0) {  // permissions do not bind root
        const std::string locked = dir.Write("locked/ro.log", "x");
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
        ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
        EXPECT_EQ(DeleteFileForced(locked), kFileDeleteFailed);
        EXPECT_TRUE(AnythingAt(locked));
        struct stat st;
        ASSERT_EQ(::stat(locked.c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    }
}

TEST(FileUtilTest, CreateFolderTree) {
    TempDir dir;
    ASSERT_EQ(CreateFolderTree(dir / "a"), kFileOk);
    EXPECT_EQ(CreateFolderTree(dir / "a/b/c"), kFileOk);
    EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
    EXPECT_EQ(CreateFolderTree(dir / "a/b/c/"), kFileOk);  // exists: nothing to do
    EXPECT_EQ(CreateFolderTree(dir / "a/./x/../y//z"), kFileOk);
    EXPECT_TRUE(IsDirectory(dir / "a/y/z"));
    EXPECT_FALSE(AnythingAt(dir / "a/x"));
    EXPECT_EQ(CreateFolderTree("/"), kFileOk);

    // A file in the way: the folder of that name cannot be created.
    dir.Write("file", "x");
    EXPECT_EQ(CreateFolderTree(dir / "file"), kFolderCreateFailed);
    EXPECT_EQ(CreateFolderTree(dir / "file/sub"), kFolderCreateFailed);

    if (::geteuid() != 0) {
        ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0555), 0);
        EXPECT_EQ(CreateFolderTree(dir / "closed/sub/deeper"), kFolderCreateFailed);
    }
}

TEST(FileUtilTest, ListFiles) {
    TempDir dir;
    dir.Write("a.b.log", "");
    dir.Write("c.log", "");
    dir.Write("C.LOG", "");
    dir.Write("x.txt", "");
    dir.Write(".hidden.log", "");
    ASSERT_TRUE(fs::create_directory(dir / "folder.log"));
    ASSERT_TRUE(fs::create_directory(dir / "sub"));
    dir.Write("sub/deep.log", "");
    ASSERT_EQ(::symlink((dir / "folder.log").c_str(), (dir / "linked-folder.log").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "x.txt").c_str(), (dir / "linked-file.log").c_str()), 0);

    std::vector<std::string> names{"stale"};
    ListFiles(dir / "*.log", false, names);
    EXPECT_EQ(Sorted(names),
              (std::vector<std::string>{".hidden.log", "a.b.log", "c.log", "linked-file.log"}));
    ListFiles(dir / "*.log", true, names);
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{".hidden", "a.b", "c", "linked-file"}));
    ListFiles(dir / "?.log", false, names);
    EXPECT_EQ(names, std::vector<std::string>{"c.log"});
    ListFiles(dir / "*", true, names);
    EXPECT_EQ(names.size(), 6u);

    ListFilesIn(dir.Path() + "/", "*.txt", names);
    EXPECT_EQ(names, std::vector<std::string>{"x.txt"});
    ListFilesIn(dir.Path(), "*.zip", names);
    EXPECT_TRUE(names.empty());
    names = {"stale"};
    ListFiles(dir / "missing/*.log", false, names);
    EXPECT_TRUE(names.empty());
}

// A write goes on after short writes and stops at the first failure with that call's errno,
// saying how much landed; PWriteAll writes at its offset and leaves the file position alone.
TEST(FileUtilTest, WriteAllWritesEverythingOrSaysWhy) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.Valid());
    std::string bytes(100000, 'a');
    size_t written = 0;
    ASSERT_TRUE(WriteAll(file.Get(), bytes.data(), bytes.size(), &written));
    EXPECT_EQ(written, bytes.size());
    ASSERT_TRUE(PWriteAll(file.Get(), "bc", 2, 10));
    EXPECT_EQ(::lseek(file.Get(), 0, SEEK_CUR), static_cast<off_t>(bytes.size()));
    bytes.replace(10, 2, "bc");
    EXPECT_EQ(TempDir::Read(path), bytes);

    // A pipe that is not read takes what fits; the next call's EAGAIN ends the write.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    const int capacity = ::fcntl(write_end.Get(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::string more(static_cast<size_t>(capacity) + 1000, 'p');
    errno = 0;
    EXPECT_FALSE(WriteAll(write_end.Get(), more.data(), more.size(), &written));
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(written, static_cast<size_t>(capacity));

    const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.Valid());
    struct Case {
        const char* name;
        std::function<bool()> write;
        int error;
    };
    const Case cases[] = {
        {"full device", [&] { return WriteAll(full.Get(), "x", 1, &written); }, ENOSPC},
        {"closed descriptor", [&] { return WriteAll(-1, "x", 1, &written); }, EBADF},
        {"pwrite on a pipe", [&] { return PWriteAll(write_end.Get(), "x", 1, 0); }, ESPIPE},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(c.write()) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
}

// What stands at a path, with and without following a link at its end.
TEST(FileUtilTest, PathPredicates) {
    TempDir dir;
    const std::string file = dir.Write("file.txt", "x");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(file, dir / "link-to-file");
    fs::create_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "missing", dir / "link-to-nothing");
    struct Case {
        std::string path;
        bool exists, folder, regular, non_folder;  // links followed
        bool exists_nf, folder_nf, regular_nf;     // links not followed
    };
    const Case cases[] = {
        {file, true, false, true, true, true, false, true},
        {dir / "folder", true, true, false, false, true, true, false},
        {dir / "fifo", true, false, false, true, true, false, false},
        {dir / "link-to-file", true, false, true, true, true, false, false},
        {dir / "link-to-folder", true, true, false, false, true, false, false},
        {dir / "link-to-nothing", false, false, false, false, true, false, false},
        {dir / "missing", false, false, false, false, false, false, false},
        {"", false, false, false, false, false, false, false},
        {file + std::string("\0x", 2), false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
        EXPECT_EQ(IsFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(IsRegularFile(c.path), c.regular) << c.path;
        EXPECT_EQ(IsExistingNonFolder(c.path), c.non_folder) << c.path;
        EXPECT_EQ(PathExists(c.path, Links::kDoNotFollow), c.exists_nf) << c.path;
        EXPECT_EQ(IsFolder(c.path, Links::kDoNotFollow), c.folder_nf) << c.path;
        EXPECT_EQ(IsRegularFile(c.path, Links::kDoNotFollow), c.regular_nf) << c.path;
    }
}

// Only a regular file up to the bound is read (links followed); nothing else is opened for
// reading, so a FIFO cannot hold the caller.
TEST(FileUtilTest, ReadSmallTextFileReadsOnlySmallRegularFiles) {
    TempDir dir;
    dir.Write("small.ini", std::string("[Setting]\r\nA=\xff\0tail", 17));
    dir.Write("exact.ini", std::string(64, 'e'));
    dir.Write("large.ini", std::string(65, 'l'));
    fs::create_symlink(dir / "small.ini", dir / "link.ini");
    fs::create_directories(dir / "folder.ini");
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    dir.Write("file", "x");
    struct Case {
        std::string path;
        SmallFileRead result;
        const char* text;  // with kRead
    };
    const Case cases[] = {
        {dir / "small.ini", SmallFileRead::kRead, "[Setting]\r\nA=\xef\xbf\xbd"},
        {dir / "link.ini", SmallFileRead::kRead, "[Setting]\r\nA=\xef\xbf\xbd"},
        {dir / "exact.ini", SmallFileRead::kRead,
         "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
        {dir / "large.ini", SmallFileRead::kRefused, nullptr},
        {dir / "fifo.ini", SmallFileRead::kRefused, nullptr},
        {"/dev/zero", SmallFileRead::kRefused, nullptr},
        {dir / "folder.ini", SmallFileRead::kFolder, nullptr},
        {dir / "missing.ini", SmallFileRead::kMissing, nullptr},
        {dir / "file/below.ini", SmallFileRead::kMissing, nullptr},
        {"", SmallFileRead::kMissing, nullptr},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        EXPECT_EQ(ReadSmallTextFile(c.path, text, 64), c.result) << c.path;
        EXPECT_EQ(text, c.text != nullptr ? c.text : "untouched") << c.path;
        // Each refusal has its reason in words, and only a refusal has one.
        EXPECT_EQ(SmallFileRefusal(c.path, 64).empty(), c.result != SmallFileRead::kRefused)
            << c.path;
    }
    EXPECT_EQ(SmallFileRefusal(dir / "large.ini", 64), "larger than 64 bytes");
    EXPECT_EQ(SmallFileRefusal(dir / "fifo.ini"), "a FIFO, not a regular file");
    EXPECT_EQ(SmallFileRefusal("/dev/zero"), "a character device, not a regular file");
    dir.Write("two.ini", std::string((size_t{2} << 20) + 1, 'x'));
    EXPECT_EQ(SmallFileRefusal(dir / "two.ini", size_t{2} << 20), "larger than 2 MiB");
}

TEST(FileUtilTest, FileSizeAndSystemFolders) {
    TempDir dir;
    uint64_t size = 0;
    EXPECT_TRUE(GetFileSize(dir.Write("five", "12345"), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(GetFileSize(dir / "missing", size));
    EXPECT_EQ(size, std::numeric_limits<uint64_t>::max());

    const std::string module = GetModulePath();
    EXPECT_EQ(GetPathFileName(module), "utility_tests");
    EXPECT_EQ(module, GetFullPath(module));

    {
        ScopedEnv home("HOME", dir.Path().c_str());
        EXPECT_EQ(GetProfileFolder(), dir.Path());
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(GetAppDataFolder(), dir / ".config");
        EXPECT_TRUE(IsDirectory(dir / ".config"));
        ScopedEnv relative("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
        EXPECT_EQ(GetAppDataFolder(), dir / ".config");
        ScopedEnv absolute("XDG_CONFIG_HOME", (dir / "xdg/cfg").c_str());
        EXPECT_EQ(GetAppDataFolder(), dir / "xdg/cfg");
        EXPECT_TRUE(IsDirectory(dir / "xdg/cfg"));
    }
    {
        // Without $HOME the password database still knows the user's home.
        ScopedEnv home("HOME", nullptr);
        EXPECT_FALSE(GetProfileFolder().empty());
    }
}

}  // namespace
}  // namespace UtilsLib
