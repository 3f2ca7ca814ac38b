#include "monitor/window_logic/refused_file_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace monitor {
namespace {

// Each refused file is told once, whatever number of times it is read again; a file refused
// for another reason, or another file, is told again; nothing is told without a refusal.
TEST(RefusedFileNoticeTest, TellsEachRefusalOnce) {
    std::vector<std::string> told;
    RefusedFileNotices notices([&told](const std::string& notice) { told.push_back(notice); });
    struct Case {
        const char* path;
        const char* refusal;
        bool tells;
    };
    static const Case kCases[] = {
        {"/c/Grep.history", "a FIFO, not a regular file", true},
        {"/c/Grep.history", "a FIFO, not a regular file", false},
        {"/c/Grep.history", "", false},
        {"/c/Grep.history", "larger than 1 MiB", true},
        {"/c/Grep.Condition", "a FIFO, not a regular file", true},
        {"/c/Grep.Condition", "a FIFO, not a regular file", false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(notices.Tell("Grep file", c.path, c.refusal), c.tells)
            << c.path << " " << c.refusal;
    }
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0],
              "the Grep file /c/Grep.history is not read and is left as it is: it is a FIFO, not a "
              "regular file.");
    EXPECT_EQ(told[1], RefusedFileNotice("Grep file", "/c/Grep.history", "larger than 1 MiB"));
}

}  // namespace
}  // namespace monitor
