#include "archiver/archiver_command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "archiver/archiver_setting.h"
#include "archiver/zip_writer.h"
#include "tests/support/archiver_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_check.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

using archivertest::PyEntry;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(ArchiverCommandLineTest, ParsesSwitchesAndPath) {
    const std::string cwd = GetCurrentFolder();
    struct Case {
        std::vector<std::string> args;
        int unattended, zip, del;
        std::string source, target;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, "", ""},
        {{"/zip", "/del", "/a/x.log"}, 1, 1, 1, "/a/x.log", "/a/x.zip"},
        {{"/a/x.log", "/del", "/zip"}, 1, 1, 1, "/a/x.log", "/a/x.zip"},
        {{"/del", "/a/x.log"}, 1, 0, 1, "/a/x.log", "/a/x.zip"},
        {{"/zip", "/del"}, 1, 1, 1, "", ""},
        {{" /zip\t", "\t/a/b c/x.log "}, 1, 1, 0, "/a/b c/x.log", "/a/b c/x.zip"},
        // Switches are exact: other spellings are paths, and a later path replaces one before.
        {{"/zip", "/ZIP"}, 1, 1, 0, "/ZIP", "/ZIP.zip"},
        {{"-zip", "/a/x.log"}, 1, 0, 0, "/a/x.log", "/a/x.zip"},
        {{"/zip", "/a/x.log", "/b/y.txt"}, 1, 1, 0, "/b/y.txt", "/b/y.zip"},
        {{"/zip", "/a/noext"}, 1, 1, 0, "/a/noext", "/a/noext.zip"},
        {{"/zip", "/a/b.c/x"}, 1, 1, 0, "/a/b.c/x", "/a/b.c/x.zip"},
        {{"/zip", "/a/x.tar.log"}, 1, 1, 0, "/a/x.tar.log", "/a/x.tar.zip"},
        {{"/zip", "rel/x.log"}, 1, 1, 0, "rel/x.log", cwd + "/rel/x.zip"},
        {{"/zip", "/a/../b/./x.log"}, 1, 1, 0, "/a/../b/./x.log", "/b/x.zip"},
        // A source that is the archive itself is not packed: full, any case, or relative.
        {{"/zip", "/del", "/a/x.zip"}, 1, 0, 1, "/a/x.zip", "/a/x.zip"},
        {{"/zip", "/a/X.ZIP"}, 1, 0, 0, "/a/X.ZIP", "/a/X.zip"},
        {{"/zip", "/del", "x.zip"}, 1, 0, 1, "x.zip", cwd + "/x.zip"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        ArchiverCommandLine cmd = ParseArchiverCommandLine(c.args);
        EXPECT_EQ(cmd.unattended, c.unattended) << shown;
        EXPECT_EQ(cmd.done, 0) << shown;
        EXPECT_EQ(cmd.zip, c.zip) << shown;
        EXPECT_EQ(cmd.del, c.del) << shown;
        EXPECT_EQ(cmd.source, c.source) << shown;
        EXPECT_EQ(cmd.target, c.target) << shown;
    }
}

// Mangled argument lists: pieces of real command lines, cut at every length and shuffled.
// Nothing crashes, and the record keeps its rules.
TEST(ArchiverCommandLineTest, SurvivesMangledArguments) {
    const std::vector<std::string> pieces = {"/zip",
                                             "/del",
                                             "\"/a b/x.log\"",
                                             "/a/x.log",
                                             "x.zip",
                                             "",
                                             " ",
                                             "\t/zip ",
                                             "/",
                                             "..",
                                             "/a/..",
                                             "./",
                                             "\xFF\xFE",
                                             "/a/\xC3\xA4.log",
                                             "/ZIP",
                                             "-del",
                                             std::string(5000, 'x'),
                                             "/a/.hidden",
                                             "/a/x.",
                                             ".zip"};
    std::mt19937 random(7);
    auto check = [](const std::vector<std::string>& args) {
        ArchiverCommandLine cmd = ParseArchiverCommandLine(args);
        EXPECT_EQ(cmd.unattended, args.empty() ? 0 : 1);
        if (!cmd.source.empty()) {
            EXPECT_EQ(cmd.target.substr(cmd.target.size() - 4), ".zip");
            EXPECT_EQ(cmd.target[0], '/');
        }
        if (cmd.zip) {
            EXPECT_NE(
                UtilsLib::CStringUtil::CompareNoCase(UtilsLib::GetFullPath(cmd.source), cmd.target),
                0);
        }
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> args;
        int count = static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i) args.push_back(pieces[random() % pieces.size()]);
        check(args);
        for (auto& arg : args) {
            std::string whole = arg;
            for (size_t cut = 0; cut <= whole.size() && cut < 64; ++cut) {
                arg = whole.substr(0, cut);
                check(args);
            }
            arg = whole;
        }
    }
}

// The built logbale, run as the monitor runs it, in a folder of its own.
struct LogbaleRun : ::testing::Test {
    TempDir dir;
    ScopedEnv home{"HOME", dir / "home"};
    std::string logbale = archivertest::CopyLogbale(dir / "bin");
    std::string logs = dir / "logs";

    LogbaleRun() { std::filesystem::create_directories(dir / "home"); }

    int Run(std::vector<std::string> args, std::string* output = nullptr) {
        args.insert(args.begin(), logbale);
        return archivertest::RunChild(args, dir.Path(), output);
    }
};

TEST_F(LogbaleRun, UnattendedJobs) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "$" stands for the source path, "%" for its folder
        const char* source;             // file made before the run ("" none)
        const char* archive;            // archive expected afterwards ("" none)
        bool source_kept;
        int status;
        std::string told;  // the one line on standard error ("$" and "%" as in args)
    };
    static const std::string kUse = " (to pack a file: logbale /zip [/del] <file>)\n";
    static const Case kCases[] = {
        {"zip and delete",
         {"/zip", "/del", "$"},
         "MA20240307-001.log",
         "MA20240307-001.zip",
         false,
         0,
         ""},
        {"zip only", {"$", "/zip"}, "x.log", "x.zip", true, 0, ""},
        {"delete without zip",
         {"/del", "$"},
         "x.log",
         "",
         true,
         1,
         "nothing to do without /zip" + kUse},
        {"no path", {"/zip", "/del"}, "x.log", "", true, 1, "no file to pack was given" + kUse},
        {"source missing",
         {"/zip", "/del", "$"},
         "",
         "",
         true,
         1,
         "cannot pack $: No such file or directory\n"},
        {"source is a folder", {"/zip", "%"}, "", "", true, 1, "cannot pack %: Is a directory\n"},
        {"source is an archive",
         {"/zip", "/del", "$"},
         "old.ZIP",
         "",
         true,
         1,
         "$ is an archive already: nothing to pack\n"},
        {"switch in capitals",
         {"/ZIP", "$"},
         "x.log",
         "",
         true,
         1,
         "nothing to do without /zip" + kUse},
    };
    for (const Case& c : kCases) {
        std::filesystem::remove_all(logs);
        std::filesystem::create_directories(logs);
        std::string source = logs + "/" + (*c.source ? c.source : "none.log");
        std::string content = archivertest::MakeLogText(300000, 5);
        if (*c.source) dir.Write("logs/" + std::string(c.source), content);
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(a == "$" ? source : a == "%" ? logs : a);
        std::string told;
        EXPECT_EQ(Run(args, &told), c.status) << c.name;
        std::string expected = c.told.empty() ? "" : "logbale: " + c.told;
        if (const size_t at = expected.find('$'); at != std::string::npos) {
            expected.replace(at, 1, source);
        }
        if (const size_t at = expected.find('%'); at != std::string::npos) {
            expected.replace(at, 1, logs);
        }
        EXPECT_EQ(told, expected) << c.name;
        EXPECT_EQ(std::filesystem::exists(source), c.source_kept && *c.source) << c.name;
        if (*c.archive) {
            std::vector<PyEntry> read;
            std::string report;
            ASSERT_TRUE(archivertest::PythonRead(logs + "/" + c.archive, read, &report)) << report;
            ASSERT_EQ(read.size(), 1u) << c.name;
            EXPECT_EQ(read[0].name, c.source) << c.name;
            EXPECT_EQ(read[0].size, content.size()) << c.name;
        }
        size_t files = 0;
        for (auto& e : std::filesystem::directory_iterator(logs)) files += e.exists() ? 1 : 0;
        EXPECT_EQ(files, (*c.archive ? 1u : 0u) + (c.source_kept && *c.source ? 1u : 0u)) << c.name;
        EXPECT_TRUE(archivertest::TempFilesIn(dir / "home").empty()) << c.name;
    }
}

// An older archive is replaced; a read-only source is archived and deleted; a relative path
// is taken from the current folder.
TEST_F(LogbaleRun, ReplacesOlderArchiveAndDeletesReadOnlySource) {
    std::string source = dir.Write("logs/x.log", "new content\r\n");
    dir.Write("logs/x.zip", "an older archive");
    ::chmod(source.c_str(), 0444);
    EXPECT_EQ(Run({"/zip", "/del", "logs/x.log"}), 0);
    EXPECT_FALSE(std::filesystem::exists(source));
    std::vector<PyEntry> read;
    ASSERT_TRUE(archivertest::PythonRead(logs + "/x.zip", read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "x.log");
    EXPECT_EQ(read[0].size, 13u);
}

// When the archive cannot be written or moved into place there is no archive, the source
// stays and no temporary file is left behind.
TEST_F(LogbaleRun, FailedArchiveKeepsTheSource) {
    // The target path is taken by a folder.
    std::string source = dir.Write("logs/x.log", archivertest::MakeLogText(100000, 1));
    std::filesystem::create_directories(logs + "/x.zip");
    EXPECT_EQ(Run({"/zip", "/del", source}), 1);
    EXPECT_TRUE(std::filesystem::exists(source));
    EXPECT_TRUE(std::filesystem::is_directory(logs + "/x.zip"));
    EXPECT_TRUE(archivertest::TempFilesIn(dir / "home").empty());

    // Writing fails midway: the file size limit stops the temporary file at 32 KiB.
    std::string big = dir.Write("logs/big.log", archivertest::MakeNoise(300000, 2));
    std::vector<std::string> limited = {
        "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", logbale, "/zip",
        "/del",    big};
    EXPECT_EQ(archivertest::RunChild(limited, dir.Path()), 1);
    EXPECT_TRUE(std::filesystem::exists(big));
    EXPECT_FALSE(std::filesystem::exists(logs + "/big.zip"));
    EXPECT_TRUE(archivertest::TempFilesIn(dir / "home").empty());
}

// A run that makes no archive keeps the older one and the source: sources that are no regular
// files, one too large for the archive, a profile folder that cannot hold the temporary file.
TEST_F(LogbaleRun, FailedRunKeepsTheOlderArchive) {
    enum class Source { kFifo, kDeviceLink, kSocket, kSparse5GiB, kLog };
    struct Case {
        const char* name;
        Source source;
        const char* home;  // HOME of the run, under the test folder
        bool small_home;   // HOME is a 64 KiB tmpfs (root only)
    };
    static const Case kCases[] = {
        {"FIFO", Source::kFifo, "home", false},
        {"device through a link", Source::kDeviceLink, "home", false},
        {"socket", Source::kSocket, "home", false},
        {"sparse file over 4 GiB", Source::kSparse5GiB, "home", false},
        {"no profile folder", Source::kLog, "no/such/home", false},
        {"full profile folder", Source::kLog, "small", true},
    };
    const std::string older = "the older archive";
    for (const Case& c : kCases) {
        std::filesystem::remove_all(logs);
        std::filesystem::create_directories(logs);
        const std::string source = logs + "/x.log";
        switch (c.source) {
            case Source::kFifo:
                ASSERT_EQ(::mkfifo(source.c_str(), 0644), 0);
                break;
            case Source::kDeviceLink:
                std::filesystem::create_symlink("/dev/null", source);
                break;
            case Source::kSocket: {
                int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", source.c_str());
                ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
                break;
            }
            case Source::kSparse5GiB:
                dir.Write("logs/x.log", "");
                std::filesystem::resize_file(source, 5ull << 30);
                break;
            case Source::kLog:
                dir.Write("logs/x.log", archivertest::MakeNoise(1 << 20, 3));
                break;
        }
        std::unique_ptr<archivertest::ScopedTmpfs> small;
        if (c.small_home) {
            if (::geteuid() != 0) continue;  // mounting needs root
            small = std::make_unique<archivertest::ScopedTmpfs>(dir / c.home, "64k");
            ASSERT_TRUE(small->Mounted()) << c.name;
        }
        dir.Write("logs/x.zip", older);
        ScopedEnv home_env("HOME", dir / c.home);
        EXPECT_EQ(Run({"/zip", "/del", source}), 1) << c.name;
        EXPECT_EQ(TempDir::Read(logs + "/x.zip"), older) << c.name;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(source))) << c.name;
        EXPECT_TRUE(archivertest::TempFilesIn(dir / c.home).empty()) << c.name;
    }
}

// Lines written to the source while it is archived are kept: the source stays, whole.
TEST_F(LogbaleRun, SourceThatGrowsWhileArchivedIsKept) {
    const std::string content = archivertest::MakeNoise(32 << 20, 4);
    const std::string source = dir.Write("logs/x.log", content);
    // The line is appended once the run has made its temporary file, that is after it took
    // the source's size, and long before it can have compressed 32 MiB.
    const std::string script =
        "\"$0\" /zip /del \"$1\" & run=$!; i=0;"
        "until ls \"$2\" | grep -q Logbale.temp; do i=$((i+1)); [ $i -gt 5000 ] && break; done;"
        "printf 'appended\\r\\n' >> \"$1\"; wait $run";
    EXPECT_EQ(archivertest::RunChild({"/bin/sh", "-c", script, logbale, source, dir / "home"},
                                     dir.Path()),
              0);
    EXPECT_TRUE(TempDir::Read(source) == content + "appended\r\n");
    std::vector<PyEntry> read;
    ASSERT_TRUE(archivertest::PythonRead(logs + "/x.zip", read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].size, content.size());
    EXPECT_EQ(read[0].crc, ZipCrc32(0, content.data(), content.size()));
}

// A run killed while it copies its archive across file systems leaves its temporary file
// beside the archive; the next run removes it there, but not the one of a run still alive.
TEST_F(LogbaleRun, NextRunRemovesWhatAKilledCopyLeftBesideTheArchive) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    archivertest::ScopedTmpfs profile(dir / "tmpfs_home", "256m");
    ASSERT_TRUE(profile.Mounted());
    ScopedEnv home_env("HOME", dir / "tmpfs_home");
    const std::string source = dir.Write("logs/big.log", archivertest::MakeNoise(64 << 20, 5));

    // The copy into the archive's folder starts with its temporary file; 64 MiB take long
    // enough to copy that the kill lands in the middle.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, logs.c_str(), IN_CREATE), 0);
    testsupport::ChildProcess run(testsupport::ChildOptions({logbale, "/zip", source}));
    ASSERT_TRUE(run.Started());
    bool killed = false;
    alignas(inotify_event) char events[4096];
    pollfd readable{watch, POLLIN, 0};
    while (!killed && ::poll(&readable, 1, 60000) > 0) {
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; n > 0 && at < n && !killed;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::strncmp(event->name, "Logbale.temp", 12) == 0) {
                run.Signal(SIGKILL);
                killed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    run.Wait(std::chrono::minutes(1));
    ::close(watch);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(run.Signaled()) << "the run ended before the kill";
    ASSERT_EQ(archivertest::TempFilesIn(logs).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(logs + "/big.zip"));

    const std::string live = dir.Write("logs/Logbale.temp.$$$.1.00c0ffee", "running");
    const int live_fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live_fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Run({"/zip", dir.Write("logs/small.log", "x\r\n")}), 0);
    ::close(live_fd);
    EXPECT_EQ(archivertest::TempFilesIn(logs),
              (std::vector<std::string>{"Logbale.temp.$$$.1.00c0ffee"}));
    EXPECT_TRUE(archivertest::TempFilesIn(dir / "tmpfs_home").empty());
    EXPECT_TRUE(archivertest::UnzipTest(logs + "/small.zip"));
}

// Two archivers at once, as the monitor starts them for files rolled over together.
TEST_F(LogbaleRun, TwoArchiversAtOnce) {
    std::string a = dir.Write("logs/a.log", archivertest::MakeLogText(6 << 20, 1));
    std::string b = dir.Write("logs/b.log", archivertest::MakeLogText(6 << 20, 2));
    std::vector<std::string> both = {
        "/bin/sh", "-c", "\"$0\" /zip /del \"$1\" & \"$0\" /zip /del \"$2\" & wait", logbale, a, b};
    EXPECT_EQ(archivertest::RunChild(both, dir.Path()), 0);
    for (const char* name : {"a", "b"}) {
        std::string report;
        EXPECT_TRUE(archivertest::UnzipTest(logs + "/" + name + ".zip", &report)) << report;
        EXPECT_FALSE(std::filesystem::exists(logs + "/" + name + ".log"));
    }
    EXPECT_TRUE(archivertest::TempFilesIn(dir / "home").empty());
}

// Settings files that are no files: the run neither hangs on a FIFO nor reads a device without
// end nor takes a huge file, does its job with the defaults and leaves the thing in place.
TEST_F(LogbaleRun, SettingsFilesThatAreNoFilesAreLeftAlone) {
    enum class Kind { kFifo, kZeroDevice, kHugeFile };
    struct Case {
        const char* name;
        const char* file;
        Kind kind;
    };
    static const Case kCases[] = {
        {"FIFO as logbale.ini", "logbale.ini", Kind::kFifo},
        {"/dev/zero as logbale.ini", "logbale.ini", Kind::kZeroDevice},
        {"2 MiB logbale.ini", "logbale.ini", Kind::kHugeFile},
        {"FIFO as logvane.ini", "logvane.ini", Kind::kFifo},
        {"/dev/zero as logvane.ini", "logvane.ini", Kind::kZeroDevice},
        {"2 MiB logvane.ini", "logvane.ini", Kind::kHugeFile},
    };
    const std::string huge = "[Setting]\r\n" + std::string(2 << 20, ';') + "\r\n";
    for (const Case& c : kCases) {
        const std::string planted = dir / (std::string("bin/") + c.file);
        std::filesystem::remove(dir / "bin/logbale.ini");
        std::filesystem::remove(dir / "bin/logvane.ini");
        switch (c.kind) {
            case Kind::kFifo:
                ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0) << c.name;
                break;
            case Kind::kZeroDevice:
                std::filesystem::create_symlink("/dev/zero", planted);
                break;
            case Kind::kHugeFile:
                dir.Write(std::string("bin/") + c.file, huge);
                break;
        }
        std::string source = dir.Write("logs/x.log", "a line\r\n");
        // A hang ends after 20 s with status 124.
        EXPECT_EQ(
            archivertest::RunChild({"timeout", "20", logbale, "/zip", "/del", source}, dir.Path()),
            0)
            << c.name;
        EXPECT_TRUE(archivertest::UnzipTest(logs + "/x.zip")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(source)) << c.name;
        auto status = std::filesystem::symlink_status(planted);
        switch (c.kind) {
            case Kind::kFifo:
                EXPECT_TRUE(std::filesystem::is_fifo(status)) << c.name;
                break;
            case Kind::kZeroDevice:
                EXPECT_TRUE(std::filesystem::is_symlink(status)) << c.name;
                break;
            case Kind::kHugeFile:
                EXPECT_TRUE(TempDir::Read(planted) == huge) << c.name;
                break;
        }
    }
}

TEST_F(LogbaleRun, StartUpChecks) {
    std::string output;
    // Without arguments the window is wanted: without a display, or without its module beside
    // the executable, one line says why, the status is 2 and no settings file is written.
    ScopedEnv display("DISPLAY", ""), wayland("WAYLAND_DISPLAY", "");
    struct Case {
        const char* qpa;
        const char* line;  // how the one line begins
        const char* detail;
    } const cases[] = {
#ifdef LOGBALE_HAS_WINDOW
        {"", "logbale: no display for the archiver window", "logbale /zip"},
        {"offscreen", "logbale: cannot load the archiver window: ", "liblogbale_window.so"},
#else
        {"", "logbale: this build has no archiver window", "logbale /zip"},
        {"offscreen", "logbale: this build has no archiver window", "logbale /zip"},
#endif
    };
    for (const Case& c : cases) {
        ScopedEnv qpa("QT_QPA_PLATFORM", c.qpa);
        EXPECT_EQ(Run({}, &output), 2) << c.qpa;
        EXPECT_EQ(output.rfind(c.line, 0), 0u) << output;
        EXPECT_NE(output.find(c.detail), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_FALSE(std::filesystem::exists(dir / "bin/logbale.ini"));
    }

    // A copy under another name refuses in both modes; the name is compared ignoring case.
    std::string source = dir.Write("logs/x.log", "x\r\n");
    std::string renamed = archivertest::CopyLogbale(dir / "bin2", "logbale-old");
    EXPECT_EQ(archivertest::RunChild({renamed, "/zip", source}, dir.Path(), &output), 1);
    EXPECT_EQ(output, "Internal Error! (FileName)\n");
    EXPECT_FALSE(std::filesystem::exists(logs + "/x.zip"));
    std::string capitals = archivertest::CopyLogbale(dir / "bin3", "LOGBALE");
    EXPECT_EQ(archivertest::RunChild({capitals, "/zip", source}, dir.Path(), &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(std::filesystem::exists(logs + "/x.zip"));

    // An unattended run also checks the save folder: a deleted one becomes the current folder.
    dir.Write("bin/logbale.ini", "[Setting]\r\nSavePath=" + dir.Path() + "/gone\r\n");
    EXPECT_EQ(Run({"/del"}), 1);
    EXPECT_EQ(TempDir::Read(dir / "bin/logbale.ini"),
              "[Setting]\r\nSavePath=" + dir.Path() + "\r\n");
}

// --help and --version are options only as the sole argument; beside other arguments they are
// what any other argument is: the file to pack.
TEST_F(LogbaleRun, HelpAndVersionOnlyAsSoleArgument) {
    std::string output;
    EXPECT_EQ(Run({"--help"}, &output), 0);
    EXPECT_EQ(output, kArchiverUsage);
    EXPECT_EQ(Run({"--version"}, &output), 0);
    EXPECT_EQ(output.rfind("logbale " PROJECT_VERSION ".0\n", 0), 0u) << output;

    const std::string source = dir.Write("logs/x.log", "x\r\n");
    EXPECT_EQ(Run({"--help", "/zip", source}, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(std::filesystem::exists(logs + "/x.zip"));
    // A lone "--help " (with a blank) is no option: a file to pack, without /zip.
    EXPECT_EQ(Run({"--help "}, &output), 1);
    EXPECT_EQ(output,
              "logbale: nothing to do without /zip (to pack a file: logbale /zip [/del] <file>)\n");
    EXPECT_EQ(GetArchiverInfoRequest({}), ArchiverInfoRequest::kNone);
    EXPECT_EQ(GetArchiverInfoRequest({"--version", "--help"}), ArchiverInfoRequest::kNone);
    EXPECT_EQ(GetArchiverInfoRequest({"-h"}), ArchiverInfoRequest::kNone);
}

}  // namespace
