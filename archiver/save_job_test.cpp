#include "archiver/save_job.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "tests/support/archiver_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_check.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

// Records every call of a job with the progress fields it saw, and lets the test thread wait
// for the end call.
struct Recorder {
    struct Call {
        std::string what;
        Clock::time_point when;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;
    bool ended = false;
    SaveJob* job = nullptr;

    void Add(std::string what, bool end = false) {
        std::lock_guard guard(lock);
        calls.push_back({std::move(what), Clock::now()});
        ended = ended || end;
        changed.notify_all();
    }
    SaveJobCalls Calls() {
        SaveJobCalls c;
        c.begin = [this] { Add("begin " + std::to_string(job->Progress().range)); };
        c.progress = [this] { Add("progress " + job->Progress().status_text); };
        c.saving = [this] { Add("saving"); };
        c.message = [this](const std::string& text) { Add("message " + text); };
        c.end = [this] { Add("end", true); };
        return c;
    }
    // Waits until `done` holds under the lock (at most 30 s).
    template <typename Pred>
    bool WaitUntil(Pred done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), done);
    }
    std::vector<std::string> Whats() {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.what);
        return out;
    }
};

struct SaveJobFixture : ::testing::Test {
    TempDir dir;
    ScopedEnv home{"HOME", dir.Path()};

    ZipEntryList Entries(int count, size_t size, std::vector<std::string>* names = nullptr) {
        ZipEntryList entries;
        for (int i = 0; i < count; ++i) {
            std::string name = "L" + std::to_string(1000 + i) + ".log";
            std::string path = dir.Write("src/" + name, archivertest::MakeLogText(size, i));
            entries.push_back(LoadZipEntry(path, name));
            if (names) names->push_back(name);
        }
        return entries;
    }
};

// begin first; entry names in list order, passed on no more often than the interval; then
// saving, the "Saving" text with the archive's path, and end last. The archive is sound.
TEST_F(SaveJobFixture, ReportsInOrderAndThinsOutProgress) {
    std::vector<std::string> names;
    ZipEntryList entries = Entries(400, 20000, &names);
    const std::string zip = dir / "out/Log-1.zip";
    Recorder rec;
    SaveJob job(std::move(entries), zip, rec.Calls());
    rec.job = &job;
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(rec.WaitUntil([&] { return rec.ended; }));
    EXPECT_EQ(job.Result(), ZipResult::kWritten);
    EXPECT_TRUE(archivertest::UnzipTest(zip));

    std::vector<Recorder::Call> calls = rec.calls;
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls.front().what, "begin 400");
    const size_t n = calls.size();
    EXPECT_EQ(calls[n - 3].what, "saving");
    EXPECT_EQ(calls[n - 2].what, "progress Saving " + zip);
    EXPECT_EQ(calls[n - 1].what, "end");
    size_t next_name = 0;
    for (size_t i = 1; i + 3 < n; ++i) {
        const std::string name = calls[i].what.substr(std::string("progress ").size());
        auto it = std::find(names.begin() + static_cast<ptrdiff_t>(next_name), names.end(), name);
        ASSERT_NE(it, names.end()) << calls[i].what << " out of order";
        next_name = static_cast<size_t>(it - names.begin());
        if (i > 1) {
            // The recorder reads its clock a little after the job read its own, and that delay
            // varies from call to call (more so under a sanitizer): allow a few milliseconds.
            EXPECT_GE(calls[i].when - calls[i - 1].when,
                      kSaveProgressInterval - std::chrono::milliseconds(5))
                << i;
        }
    }
}

// Cancel from the observer's thread while the writer runs: end comes without saving or a
// message, and neither an archive nor a temporary file is left.
TEST_F(SaveJobFixture, CancelFromAnotherThreadLeavesNothing) {
    const std::string zip = dir / "Log-2.zip";
    Recorder rec;
    SaveJob job(Entries(8, 3 * ZIP_CHUNK_SIZE), zip, rec.Calls(), {.threads = 2});
    rec.job = &job;
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(rec.WaitUntil([&] { return rec.calls.size() >= 2; }));
    job.RequestCancel();
    ASSERT_TRUE(rec.WaitUntil([&] { return rec.ended; }));
    EXPECT_EQ(job.Result(), ZipResult::kCancelled);
    for (const std::string& what : rec.Whats()) {
        EXPECT_EQ(what.find("saving"), std::string::npos);
        EXPECT_EQ(what.find("message"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(zip));
    EXPECT_TRUE(archivertest::TempFilesIn(dir.Path()).empty());
}

// The writer's messages reach the observer before the end call.
TEST_F(SaveJobFixture, MessagesComeBeforeEnd) {
    dir.Write("file", "x");
    struct Case {
        const char* home;
        const char* archive;
        const char* message;
        ZipResult result;
    } const cases[] = {
        {"file", "Log-3.zip", "message Cannot open temp file!", ZipResult::kTempFileFailed},
        {"", "file/Log-3.zip", "message Cannot save zip file!", ZipResult::kMoveFailed},
    };
    for (const Case& c : cases) {
        ScopedEnv profile("HOME", dir / c.home);
        Recorder rec;
        SaveJob job(Entries(1, 100), dir / c.archive, rec.Calls());
        rec.job = &job;
        ASSERT_TRUE(job.Start());
        ASSERT_TRUE(rec.WaitUntil([&] { return rec.ended; }));
        std::vector<std::string> whats = rec.Whats();
        ASSERT_GE(whats.size(), 2u);
        EXPECT_EQ(whats[whats.size() - 2], c.message);
        EXPECT_EQ(whats.back(), "end");
        EXPECT_EQ(job.Result(), c.result);
    }
}

}  // namespace
