#include "archiver/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/archiver_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_check.h"

namespace {

using archivertest::PyEntry;
using testsupport::ScopedEnv;
using testsupport::TempDir;

std::string FromHex(std::string_view hex) {
    std::string bytes;
    int high = -1;
    for (char c : hex) {
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                            : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return bytes;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A temporary folder that is also the profile folder of the writer.
struct ZipFixture : ::testing::Test {
    TempDir dir;
    ScopedEnv home{"HOME", dir.Path()};

    std::unique_ptr<CZipFileInfo> Load(const std::string& name, std::string_view content,
                                       int64_t mtime = 0) {
        std::string path = dir.Write("src/" + name, content);
        if (mtime) archivertest::SetFileTime(path, mtime);
        return LoadZipEntry(path, name);
    }
};

// The whole archive of two entries, byte by byte: headers, DOS time and date, the CRC and
// compressed size patched into the local header, the empty entry's 03 00, the central
// directory and the end record.
TEST_F(ZipFixture, WritesExactBytes) {
    ScopedEnv tz("TZ", "UTC0");
    const int64_t mtime = 1709802308;  // 2024-03-07 09:05:08 UTC
    ZipEntryList entries;
    entries.push_back(Load("dir/hello.txt", "hello", mtime));
    entries.push_back(Load("empty.log", "", mtime));
    ASSERT_TRUE(entries[0] && entries[1]);
    std::string zip = dir / "out/a.zip";
    ASSERT_EQ(WriteZipArchive(entries, zip, nullptr), ZipResult::kWritten);

    std::string expected = FromHex(
        // local header 1 at 0: version 20, flags 0, deflate, time 09:05:08, date 2024-03-07,
        // CRC-32 3610A686, compressed 7, size 5, name 13
        "504B0304 1400 0000 0800 A448 6758 86A61036 07000000 05000000 0D00 0000"
        "6469722F68656C6C6F2E747874"
        "CB48CDC9C90700"
        // local header 2 at 50: CRC 0, compressed 2, size 0, name 9, then the empty final block
        "504B0304 1400 0000 0800 A448 6758 00000000 02000000 00000000 0900 0000"
        "656D7074792E6C6F67"
        "0300"
        // central directory at 91
        "504B0102 1400 1400 0000 0800 A448 6758 86A61036 07000000 05000000 0D00 0000 0000"
        "0000 0000 00000000 00000000 6469722F68656C6C6F2E747874"
        "504B0102 1400 1400 0000 0800 A448 6758 00000000 02000000 00000000 0900 0000 0000"
        "0000 0000 00000000 32000000 656D7074792E6C6F67"
        // end record: 2 entries, directory of 114 bytes at 91
        "504B0506 0000 0000 0200 0200 72000000 5B000000 0000");
    EXPECT_EQ(Hex(TempDir::Read(zip)), Hex(expected));
    EXPECT_TRUE(archivertest::UnzipTest(zip));
}

TEST_F(ZipFixture, LoadZipEntryTakesStatusAndRefusesWhatItCannotRead) {
    struct Case {
        uint64_t size;
        int32_t chunks;
    };
    static const Case kCases[] = {{0, 1},       {1, 1},       {1310719, 1},
                                  {1310720, 2}, {2621439, 2}, {2621440, 3}};
    for (const Case& c : kCases) {
        std::string path = dir.Write("sized.log", "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        archivertest::SetFileTime(path, 1500000000);
        auto entry = LoadZipEntry(path, "a/sized.log");
        ASSERT_TRUE(entry) << c.size;
        EXPECT_EQ(entry->size, c.size);
        EXPECT_EQ(entry->chunk_count, c.chunks) << c.size;
        EXPECT_EQ(entry->modified, 1500000000);
        EXPECT_EQ(entry->name, "a/sized.log");
    }
    // A name that is not UTF-8 is stored with U+FFFD in place of the bad byte.
    auto odd = Load("odd.log", "x");
    ASSERT_TRUE(odd);
    EXPECT_EQ(LoadZipEntry(odd->path, "a\xFF.log")->name, "a\xEF\xBF\xBD.log");

    std::string fifo = dir / "pipe.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.log");
    EXPECT_FALSE(LoadZipEntry(dir / "missing.log", "missing.log"));
    EXPECT_FALSE(LoadZipEntry(dir / "folder.log", "folder.log"));
    EXPECT_FALSE(LoadZipEntry(fifo, "pipe.log"));  // and does not hang
}

// Entries of every kind, read back by two independent readers: in list order, with their
// names, sizes, CRCs, DOS times and contents.
TEST_F(ZipFixture, RoundTripReadByUnzipAndPython) {
    struct Source {
        std::string name;
        std::string content;
    };
    std::vector<Source> sources = {
        {"MAIN_LOG/MA20240307-001.log", archivertest::MakeLogText(3 << 20, 1)},
        {"noise.bin", archivertest::MakeNoise((2 << 20) + 17, 2)},
        {"empty.log", ""},
        {"K\xC3\xA4se/\xC3\xBC.log", "non-ASCII name\r\n"},
        {"exact.log", archivertest::MakeLogText(ZIP_CHUNK_SIZE, 3)},
    };
    ZipEntryList entries;
    int64_t mtime = archivertest::LocalTime(2024, 3, 7, 23, 59, 58);
    for (const Source& s : sources) {
        entries.push_back(Load(s.name, s.content, mtime));
        mtime -= 86400 + 3600 + 62;
    }
    std::string zip = dir / "out/round.zip";
    ASSERT_EQ(WriteZipArchive(entries, zip, nullptr), ZipResult::kWritten);

    std::string report;
    EXPECT_TRUE(archivertest::UnzipTest(zip, &report)) << report;
    std::vector<PyEntry> read;
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry->path);
    ASSERT_TRUE(archivertest::PythonRead(zip, read, &report, paths)) << report;
    ASSERT_EQ(read.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        EXPECT_EQ(read[i].name, s.name);
        EXPECT_EQ(read[i].size, s.content.size());
        EXPECT_EQ(read[i].crc,
                  crc32(0, reinterpret_cast<const Bytef*>(s.content.data()), s.content.size()));
        EXPECT_EQ(read[i].content, "same") << s.name;
        std::time_t t = static_cast<std::time_t>(entries[i]->modified);
        std::tm tm{};
        localtime_r(&t, &tm);
        EXPECT_EQ(read[i].date_time,
                  std::to_string(tm.tm_year + 1900) + "-" + std::to_string(tm.tm_mon + 1) + "-" +
                      std::to_string(tm.tm_mday) + " " + std::to_string(tm.tm_hour) + ":" +
                      std::to_string(tm.tm_min) + ":" + std::to_string(tm.tm_sec / 2 * 2))
            << s.name;
    }
}

// The compressed bytes of each entry, found through the central directory.
std::vector<std::string> EntryData(const std::string& zip) {
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(zip[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<std::string> data;
    size_t end = zip.size() - 22;
    uint32_t count = u16(end + 10);
    size_t at = u32(end + 16);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t compressed = u32(at + 20);
        uint32_t local = u32(at + 42);
        size_t start = local + 30 + u16(local + 26) + u16(local + 28);
        data.push_back(zip.substr(start, compressed));
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return data;
}

// What one raw deflate stream with the archive's parameters writes for the whole content in
// one call.
std::string OneShotDeflate(const std::string& content) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, content.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

// Several workers, and a budget so small that workers ahead of the writer must wait, give the
// same archive as one worker; and each entry is what a single stream makes of its content.
TEST_F(ZipFixture, ParallelOutputEqualsOneStream) {
    std::vector<std::string> contents;
    ZipEntryList entries;
    for (int i = 0; i < 9; ++i) {
        size_t size = (i % 3 == 0) ? (1 << 20) * (i + 1) / 3 : 1000u * i * i;
        contents.push_back(i == 4 ? archivertest::MakeNoise(700000, i)
                                  : archivertest::MakeLogText(size, i));
        entries.push_back(Load("f" + std::to_string(i) + ".log", contents.back(), 1600000000));
    }
    struct Run {
        ZipWriteOptions options;
        std::string name;
    };
    const Run runs[] = {{{1, 4u << 20}, "one.zip"},
                        {{4, 64 * 1024}, "four-small-budget.zip"},
                        {{2, 4u << 20}, "two.zip"},
                        {{0, 1}, "default-threads-tiny-budget.zip"}};
    for (const Run& run : runs) {
        ASSERT_EQ(WriteZipArchive(entries, dir / run.name, nullptr, run.options),
                  ZipResult::kWritten)
            << run.name;
    }
    std::string reference = TempDir::Read(dir / "one.zip");
    for (const Run& run : runs) {
        EXPECT_TRUE(TempDir::Read(dir / run.name) == reference) << run.name;
    }
    std::vector<std::string> data = EntryData(reference);
    ASSERT_EQ(data.size(), contents.size());
    for (size_t i = 0; i < contents.size(); ++i) {
        EXPECT_TRUE(data[i] == OneShotDeflate(contents[i])) << "entry " << i;
    }
}

// Records the notifications of one run.
struct Observer {
    CZipProgress progress;
    std::vector<std::string> calls;  // "begin", "progress <position> <text>", "saving", ...
    std::string archive;
    bool archive_existed_at_saving = false;
    std::function<void(Observer&)> on_progress;

    explicit Observer(std::string archive_path) : archive(std::move(archive_path)) {
        progress.begin = [this] {
            calls.push_back("begin " + std::to_string(progress.position) + " " +
                            std::to_string(progress.range));
        };
        progress.progress = [this] {
            calls.push_back("progress " + std::to_string(progress.position) + " " +
                            progress.status_text);
            if (on_progress) on_progress(*this);
        };
        progress.saving = [this] {
            calls.push_back("saving");
            archive_existed_at_saving = Exists(archive);
        };
        progress.end = [this] { calls.push_back("end"); };
        progress.message = [this](const std::string& text) { calls.push_back("message " + text); };
    }
};

TEST_F(ZipFixture, ProgressReportsEveryEntryThenSaving) {
    ZipEntryList entries;
    entries.push_back(Load("a.log", archivertest::MakeLogText(3 * ZIP_CHUNK_SIZE + 5, 1)));
    entries.push_back(Load("b.log", ""));
    std::string zip = dir / "p.zip";
    Observer observer(zip);
    ASSERT_EQ(WriteZipArchive(entries, zip, &observer.progress), ZipResult::kWritten);

    // Range 4 + 1. a.log starts at 4 - 3 = 1 and climbs to 4 as its input is consumed (how
    // many steps it shows depends on the compression); after each entry its end is reported.
    std::vector<std::string> calls = observer.calls;
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls.front(), "begin 0 5");
    EXPECT_EQ(calls[1], "progress 1 a.log");
    size_t i = 2;
    while (i < calls.size() && calls[i] != "progress 4 a.log") {
        EXPECT_LT(calls[i - 1], calls[i]) << "positions of a.log rise";
        ++i;
    }
    const std::vector<std::string> tail = {"progress 4 a.log", "progress 4 a.log",
                                           "progress 5 b.log", "progress 5 b.log",
                                           "saving",           "progress 5 Saving " + zip};
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<ptrdiff_t>(i), calls.end()),
              tail);
    EXPECT_FALSE(observer.archive_existed_at_saving);
    EXPECT_TRUE(archivertest::UnzipTest(zip));
}

// Cancel at each point where the writer polls: no archive, no temporary file, no message. Once
// saving was announced, the run can no longer be cancelled.
TEST_F(ZipFixture, CancelLeavesNoArchiveAndNoTempFile) {
    struct Case {
        const char* name;
        bool before_run;
        const char* at_call;  // set cancel during the n-th progress call that shows this
        int occurrence;
        bool at_saving;
        bool written;
    };
    static const Case kCases[] = {
        {"before the run", true, "", 0, false, false},
        {"at the first entry", false, "progress 1 a.log", 1, false, false},
        {"inside the first entry", false, "progress 2 a.log", 1, false, false},
        {"between the entries", false, "progress 4 a.log", 2, false, false},
        {"after the last entry", false, "progress 5 b.log", 2, false, false},
        {"at saving", false, "", 0, true, true},
    };
    ZipEntryList entries;
    entries.push_back(Load("a.log", archivertest::MakeLogText(3 * ZIP_CHUNK_SIZE, 1)));
    entries.push_back(Load("b.log", archivertest::MakeLogText(1000, 2)));
    for (const Case& c : kCases) {
        std::string zip = dir / "c.zip";
        Observer observer(zip);
        int seen = 0;
        observer.progress.cancel = c.before_run ? 1 : 0;
        observer.on_progress = [&](Observer& o) {
            if (o.calls.back() == c.at_call && ++seen == c.occurrence) o.progress.cancel = 1;
        };
        if (c.at_saving) {
            observer.progress.saving = [&] { observer.progress.cancel = 1; };
        }
        ZipResult result = WriteZipArchive(entries, zip, &observer.progress);
        EXPECT_EQ(result == ZipResult::kWritten, c.written) << c.name;
        EXPECT_EQ(result == ZipResult::kCancelled, !c.written) << c.name;
        EXPECT_EQ(Exists(zip), c.written) << c.name;
        EXPECT_TRUE(archivertest::TempFilesIn(dir.Path()).empty()) << c.name;
        for (const std::string& call : observer.calls) {
            EXPECT_EQ(call.rfind("message", 0), std::string::npos) << c.name;
        }
        std::filesystem::remove(zip);
    }
}

// The content is read when the entry is written: a file gone by then gets no entry, a file
// that became shorter is stored as it now is, bytes appended after loading are not stored.
TEST_F(ZipFixture, SourcesThatChangedAfterLoading) {
    ZipEntryList entries;
    entries.push_back(Load("gone.log", "soon gone\r\n"));
    entries.push_back(Load("shorter.log", archivertest::MakeLogText(600000, 1)));
    entries.push_back(Load("longer.log", "first\r\n"));
    std::filesystem::remove(entries[0]->path);
    std::string shorter = archivertest::MakeLogText(1000, 2);
    dir.Write("src/shorter.log", shorter);
    dir.Write("src/longer.log", "first\r\nsecond\r\n");

    std::string zip = dir / "changed.zip";
    ASSERT_EQ(WriteZipArchive(entries, zip, nullptr), ZipResult::kWritten);
    std::vector<PyEntry> read;
    std::string report;
    ASSERT_TRUE(archivertest::PythonRead(zip, read, &report, {entries[1]->path})) << report;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "shorter.log");
    EXPECT_EQ(read[0].size, shorter.size());
    EXPECT_EQ(read[0].content, "same");
    EXPECT_EQ(read[1].name, "longer.log");
    EXPECT_EQ(read[1].size, 7u);
    EXPECT_TRUE(archivertest::UnzipTest(zip, &report)) << report;
}

// Temporary files of runs that died are removed (read-only ones too); the one of a live run
// (its lock is held) and a folder of that name stay. The archive replaces an older one and
// its missing folders are created.
TEST_F(ZipFixture, TempFilesOfDeadRunsAreRemoved) {
    std::string fixed = dir.Write("Logbale.temp.$$$", "left over");
    std::string read_only = dir.Write("Logbale.temp.$$$.123.0badf00d", "left over");
    ::chmod(read_only.c_str(), 0444);
    std::string live = dir.Write("Logbale.temp.$$$.456.00c0ffee", "running");
    std::filesystem::create_directories(dir / "Logbale.temp.$$$.folder");
    int live_fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live_fd, LOCK_EX | LOCK_NB), 0);

    std::string zip = dir.Write("a/b/c/old.zip", "an older archive");
    std::filesystem::remove_all(dir / "a/b");
    zip = dir / "a/b/c/new.zip";
    dir.Write("a/b/c/new.zip", "an older archive of the same name");
    ZipEntryList entries;
    entries.push_back(Load("x.log", "x\r\n"));
    ASSERT_EQ(WriteZipArchive(entries, zip, nullptr), ZipResult::kWritten);
    ::close(live_fd);

    std::vector<std::string> left = archivertest::TempFilesIn(dir.Path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Logbale.temp.$$$.456.00c0ffee",
                                              "Logbale.temp.$$$.folder"}));
    EXPECT_TRUE(archivertest::UnzipTest(zip));
    std::filesystem::remove_all(dir / "a");
    ASSERT_EQ(WriteZipArchive(entries, dir / "a/b/c/d.zip", nullptr), ZipResult::kWritten);
    EXPECT_TRUE(archivertest::UnzipTest(dir / "a/b/c/d.zip"));
}

// A run that cannot write or cannot move leaves no archive and no temporary file, and shows
// its message only when a progress record was given.
TEST_F(ZipFixture, FailuresLeaveNoArchive) {
    dir.Write("a-file", "not a folder");
    std::filesystem::create_directories(dir / "a-folder.zip");
    ZipEntryList entries;
    entries.push_back(Load("x.log", "x\r\n"));
    struct Case {
        const char* name;
        std::string archive;
        std::string home;
        ZipResult result;
        const char* message;
    };
    const Case cases[] = {
        {"target folder is a file", dir / "a-file/x.zip", dir.Path(), ZipResult::kMoveFailed,
         "message Cannot save zip file!"},
        {"target is a folder", dir / "a-folder.zip", dir.Path(), ZipResult::kMoveFailed,
         "message Cannot save zip file!"},
        {"profile folder is a file", dir / "ok.zip", dir / "a-file", ZipResult::kTempFileFailed,
         "message Cannot open temp file!"},
    };
    for (const Case& c : cases) {
        ScopedEnv home_env("HOME", c.home);
        for (bool with_progress : {false, true}) {
            Observer observer(c.archive);
            EXPECT_EQ(
                WriteZipArchive(entries, c.archive, with_progress ? &observer.progress : nullptr),
                c.result)
                << c.name;
            EXPECT_FALSE(std::filesystem::is_regular_file(c.archive)) << c.name;
            EXPECT_TRUE(archivertest::TempFilesIn(dir.Path()).empty()) << c.name;
            if (with_progress) {
                ASSERT_FALSE(observer.calls.empty()) << c.name;
                EXPECT_EQ(observer.calls.back(), c.message) << c.name;
            }
        }
    }

    // A write that fails midway (the file size limit stops the temporary file at 64 KiB).
    ZipEntryList big;
    big.push_back(Load("noise.bin", archivertest::MakeNoise(300000, 3)));
    Observer observer(dir / "big.zip");
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 64 * 1024;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ZipResult result = WriteZipArchive(big, dir / "big.zip", &observer.progress);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, ZipResult::kWriteFailed);
    EXPECT_EQ(observer.calls.back(), "message Cannot save zip file!");
    EXPECT_FALSE(Exists(dir / "big.zip"));
    EXPECT_TRUE(archivertest::TempFilesIn(dir.Path()).empty());

    EXPECT_EQ(WriteZipArchive({}, dir / "empty.zip", nullptr), ZipResult::kEmptyList);
    EXPECT_FALSE(Exists(dir / "empty.zip"));
}

// Beyond plain ZIP's 16-bit entry count or 32-bit sizes the writer refuses before it writes
// anything; at the count limit itself it writes a readable archive.
TEST_F(ZipFixture, RefusesWhatPlainZipCannotHold) {
    std::string huge = dir.Write("huge.log", "");
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 32), 0);  // sparse: takes no space
    ZipEntryList entries;
    entries.push_back(LoadZipEntry(huge, "huge.log"));
    ASSERT_TRUE(entries[0]);
    Observer observer(dir / "huge.zip");
    EXPECT_EQ(WriteZipArchive(entries, dir / "huge.zip", &observer.progress), ZipResult::kTooLarge);
    EXPECT_EQ(observer.calls, std::vector<std::string>{"message Cannot save zip file!"});
    EXPECT_FALSE(Exists(dir / "huge.zip"));

    entries.clear();
    std::string tiny = dir.Write("tiny.log", "t");
    for (size_t i = 0; i < kZipMaxEntries; ++i) entries.push_back(LoadZipEntry(tiny, "t.log"));
    ASSERT_EQ(WriteZipArchive(entries, dir / "many.zip", nullptr), ZipResult::kWritten);
    std::string report;
    EXPECT_TRUE(archivertest::UnzipTest(dir / "many.zip", &report)) << report.substr(0, 500);
    entries.push_back(LoadZipEntry(tiny, "t.log"));
    EXPECT_EQ(WriteZipArchive(entries, dir / "too-many.zip", nullptr), ZipResult::kTooLarge);
    EXPECT_FALSE(Exists(dir / "too-many.zip"));
    EXPECT_TRUE(archivertest::TempFilesIn(dir.Path()).empty());
}

// Runs in the same process at the same time each use their own temporary file.
TEST_F(ZipFixture, ConcurrentRunsDoNotShareATempFile) {
    ZipEntryList a, b;
    a.push_back(Load("a.log", archivertest::MakeLogText(4 << 20, 1)));
    b.push_back(Load("b.log", archivertest::MakeLogText(4 << 20, 2)));
    ZipResult result_a = ZipResult::kEmptyList, result_b = ZipResult::kEmptyList;
    std::thread ta([&] { result_a = WriteZipArchive(a, dir / "a.zip", nullptr); });
    std::thread tb([&] { result_b = WriteZipArchive(b, dir / "b.zip", nullptr); });
    ta.join();
    tb.join();
    EXPECT_EQ(result_a, ZipResult::kWritten);
    EXPECT_EQ(result_b, ZipResult::kWritten);
    EXPECT_TRUE(archivertest::UnzipTest(dir / "a.zip"));
    EXPECT_TRUE(archivertest::UnzipTest(dir / "b.zip"));
    EXPECT_TRUE(archivertest::TempFilesIn(dir.Path()).empty());
}

// The archive reaches its folder also when the profile folder lies on another file system.
// An archive is readable by nobody who may not read each of its sources, also when it is
// copied across file systems.
TEST_F(ZipFixture, ArchiveGetsNoMorePermissionsThanItsSources) {
    struct Case {
        const char* name;
        std::vector<unsigned> modes;  // one source file each
        unsigned expected;
        bool across;  // profile folder on another file system (/dev/shm)
    };
    static const Case kCases[] = {
        {"private", {0600}, 0600, false},
        {"group may read", {0640}, 0640, false},
        {"read-only", {0444}, 0444, false},
        {"open to all, less the umask", {0666}, 0644, false},
        {"what two sources share", {0640, 0604}, 0600, false},
        {"private, across file systems", {0600}, 0600, true},
    };
    struct stat shm {
    }, tmp{};
    const bool shm_usable = ::stat("/dev/shm", &shm) == 0 &&
                            ::stat(dir.Path().c_str(), &tmp) == 0 && shm.st_dev != tmp.st_dev &&
                            ::access("/dev/shm", W_OK) == 0;
    const mode_t old_umask = ::umask(022);
    for (const Case& c : kCases) {
        if (c.across && !shm_usable) continue;
        ZipEntryList entries;
        for (size_t i = 0; i < c.modes.size(); ++i) {
            std::string path = dir.Write("src/" + std::to_string(i) + ".log", "secret\r\n");
            ASSERT_EQ(::chmod(path.c_str(), c.modes[i]), 0);
            entries.push_back(LoadZipEntry(path, std::to_string(i) + ".log"));
            ASSERT_TRUE(entries.back()) << c.name;
        }
        char profile[] = "/dev/shm/archiver-test-XXXXXX";
        std::unique_ptr<ScopedEnv> home_env;
        if (c.across) {
            ASSERT_TRUE(::mkdtemp(profile));
            home_env = std::make_unique<ScopedEnv>("HOME", profile);
        }
        const std::string zip = dir / "out/x.zip";
        ASSERT_EQ(WriteZipArchive(entries, zip, nullptr), ZipResult::kWritten) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(zip.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected) << c.name << ": mode " << std::oct << st.st_mode;
        EXPECT_TRUE(archivertest::UnzipTest(zip)) << c.name;
        home_env.reset();
        if (c.across) std::filesystem::remove_all(profile);
        std::filesystem::remove_all(dir / "src");
        std::filesystem::remove(zip);
    }
    ::umask(old_umask);
}

TEST_F(ZipFixture, MovesAcrossFileSystems) {
    struct stat shm {
    }, tmp{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.Path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    char tmpl[] = "/dev/shm/archiver-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    std::string profile = tmpl;
    ZipEntryList entries;
    entries.push_back(Load("x.log", archivertest::MakeLogText(100000, 1)));
    {
        ScopedEnv home_env("HOME", profile);
        EXPECT_EQ(WriteZipArchive(entries, dir / "out/x.zip", nullptr), ZipResult::kWritten);
        EXPECT_TRUE(archivertest::TempFilesIn(profile).empty());
    }
    std::filesystem::remove_all(profile);
    EXPECT_TRUE(archivertest::UnzipTest(dir / "out/x.zip"));
    EXPECT_TRUE(archivertest::TempFilesIn(dir / "out").empty());
}

}  // namespace
