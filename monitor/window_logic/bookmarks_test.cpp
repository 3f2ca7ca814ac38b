/*
 * Checks the bookmark store through real files in a temporary folder and through text given
 * straight to Parse. One test saves with one store and loads with another, one feeds in cut and
 * broken text, one shows that Save leaves a refused file unchanged, and one goes past the limits
 * on count and bytes.
 */
#include "monitor/window_logic/bookmarks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fifo_release.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

namespace monitor {
namespace {

using testsupport::TempDir;

// What a restart does: the next run's store reads what this run's saved.
TEST(BookmarksTest, KeptAcrossARestartInAFileOfTheirOwn) {
    TempDir config;
    testsupport::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
    EXPECT_EQ(Bookmarks::GetPath(), config.Path() + "/Orvex/Logvane/Bookmarks.list");
    // Holds a backslash and a CR, which the file escapes, and a TAB, which it writes as it is.
    const std::string odd = "no stamp\\ with a backslash, a tab\there and a CR\r";
    {
        Bookmarks run;
        EXPECT_EQ(run.Load(Bookmarks::GetPath()), "") << "first run: no file, nothing to say";
        EXPECT_TRUE(run.Toggle("/logs/CH0", "[10:00:00.001]:ERROR disk gone"));
        EXPECT_TRUE(run.Toggle("/logs/CH1", odd));
        EXPECT_TRUE(run.Toggle("/logs/CH0", "[10:00:02.000]:gone again"));
        // The second toggle of the same pair removes it, which leaves two for the next store to
        // find.
        EXPECT_FALSE(run.Toggle("/logs/CH0", "[10:00:02.000]:gone again")) << "toggled off";
        EXPECT_EQ(run.Save(), std::nullopt);
    }
    Bookmarks next;
    EXPECT_EQ(next.Load(Bookmarks::GetPath()), "");
    EXPECT_EQ(next.Count(), 2u);
    EXPECT_TRUE(next.Has("/logs/CH0", "[10:00:00.001]:ERROR disk gone"));
    EXPECT_TRUE(next.Has("/logs/CH1", odd));
    EXPECT_FALSE(next.Has("/logs/CH0", odd)) << "per channel";
    EXPECT_FALSE(next.Has("/logs/CH0", "[10:00:02.000]:gone again"));
    EXPECT_TRUE(next.HasAny("/logs/CH1"));
    EXPECT_FALSE(next.HasAny("/logs/CH2"));
    EXPECT_EQ(TempDir::Read(Bookmarks::GetPath()).find("\r"), std::string::npos)
        << "one bookmark per line";
}

// Every cut of a good file reads without harm; the first bad line is told, the others used.
TEST(BookmarksTest, DamagedTextGivesTheBookmarksItStillHolds) {
    Bookmarks good;
    (void)good.Toggle("/logs/CH0", "first\\line");
    (void)good.Toggle("/logs/CH1", "second\r");
    const std::string text = good.Format();
    // A cut may end inside a line and give a shortened bookmark, or right after a backslash and
    // give none, so just the upper bound is certain.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        Bookmarks read;
        (void)read.Parse(text.substr(0, cut));
        EXPECT_LE(read.Count(), 2u) << cut;
    }
    Bookmarks read;
    EXPECT_EQ(read.Parse("# comment\r\n"
                         "/logs/CH0\tkept\r\n"
                         "no tab at all\n"
                         "\tno folder\n"
                         "/logs/CH0\tbad \\x escape\n"
                         "/logs/CH0\tends in a lone \\\n"
                         "/logs/CH0\tkept too\n"),
              3u);
    EXPECT_EQ(read.Count(), 2u);
    EXPECT_TRUE(read.Has("/logs/CH0", "kept"));
    EXPECT_TRUE(read.Has("/logs/CH0", "kept too"));
}

// A file that cannot be read as a small regular file, or that holds a line that cannot be
// read, is left exactly as it is for the run, and the reason is given.
TEST(BookmarksTest, RefusedOrDamagedFileIsLeftAlone) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.Path() + "/Bookmarks.list";
    // One byte over the limit; as a single comment line it would otherwise be read without
    // complaint.
    const std::string oversized = std::string(UtilsLib::kSmallFileMaxBytes + 1, '#');
    const std::string damaged = "/logs/CH0\tkept\nbroken line\n";
    struct Case {
        const char* name;
        const char* reason;
        size_t count;
    };
    static const Case kCases[] = {
        {"fifo", "a FIFO, not a regular file", 0},
        {"oversized", "larger than 1 MiB", 0},
        {"damaged", "damaged: line 2 cannot be read", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Needed between cases: opening a leftover FIFO for writing would wait for a reader.
        fs::remove(path);
        const std::string name = c.name;
        if (name == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            std::ofstream(path, std::ios::binary) << (name == "oversized" ? oversized : damaged);
        }
        Bookmarks store;
        {
            // Opening a FIFO that has no writer can block, so the release is in place before Load
            // runs.
            testsupport::FifoRelease release(path);
            EXPECT_EQ(store.Load(path), c.reason);
            EXPECT_FALSE(release.Released()) << "the load waited in open()";
        }
        EXPECT_EQ(store.Count(), c.count);
        // Changes the store in memory, which gives Save something new that it must still refuse to
        // write.
        EXPECT_TRUE(store.Toggle("/logs/CH0", "new one")) << "bookmarks still work in the run";
        EXPECT_EQ(store.Save(), std::string("it is left as it is: it is ") + c.reason);
        if (name == "fifo") {
            // Looks at the type, since reading a FIFO's content could block.
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
        } else {
            EXPECT_EQ(TempDir::Read(path), name == "oversized" ? oversized : damaged);
        }
    }
}

TEST(BookmarksTest, TheOldestGiveWayBeyondTheBounds) {
    Bookmarks store;
    // Runs to kMaxCount inclusive, so 1001 lines go in and the first one has to give way.
    for (size_t i = 0; i <= Bookmarks::kMaxCount; ++i) {
        (void)store.Toggle("/logs/CH0", "line " + std::to_string(i));
    }
    EXPECT_EQ(store.Count(), Bookmarks::kMaxCount);
    EXPECT_FALSE(store.Has("/logs/CH0", "line 0"));
    EXPECT_TRUE(store.Has("/logs/CH0", "line 1"));
    // Lines of the longest datagram: the file stays below its bound in bytes.
    for (int i = 0; i < 10; ++i) {
        (void)store.Toggle("/logs/CH1", std::to_string(i) + std::string(65500, 'x'));
    }
    // Each long entry takes 9 + 65501 + 2 = 65512 bytes, ten of them 655120, over the 524288
    // allowed. The short lines go first, being older, then the first long ones.
    EXPECT_LE(store.Format().size(), Bookmarks::kMaxFileBytes);
    EXPECT_TRUE(store.Has("/logs/CH1", "9" + std::string(65500, 'x')));
}

}  // namespace
}  // namespace monitor
