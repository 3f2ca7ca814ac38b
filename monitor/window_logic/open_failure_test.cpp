/*
 * Checks the messages for a file that nothing could open. A temporary folder holds one search
 * folder for each state the lookup must tell apart, and their paths are passed as the search path,
 * so the process's own PATH plays no part.
 */
#include "monitor/window_logic/open_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace monitor {
namespace {

// The desktop's opener is missing only when no executable xdg-open lies on the PATH.
TEST(OpenFailureTest, NamesThePathAndWhetherTheOpenerIsMissing) {
    testsupport::TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "with/xdg-open");  // a folder of that name opens nothing
    fs::create_directories(dir / "plain");
    dir.Write("plain/xdg-open", "not executable");
    fs::create_directories(dir / "opener");
    dir.Write("opener/xdg-open", "#!/bin/sh\n");
    // The execute bit is all that matters here; adding it leaves the file's other permissions as
    // they were.
    fs::permissions(dir / "opener/xdg-open", fs::perms::owner_exec, fs::perm_options::add);
    struct Case {
        const char* name;
        std::string search_path;
        // Unset passes a null pointer, which is not the same as an empty string: that still has
        // one entry, the current folder, so the "empty" row needs a current folder without
        // xdg-open.
        bool unset;
        bool missing;
    };
    const Case cases[] = {
        {"unset", "", true, true},
        {"empty", "", false, true},
        {"no opener", dir / "empty", false, true},
        {"a folder of its name", dir / "with", false, true},
        {"not executable", dir / "plain", false, true},
        {"last entry", dir / "empty" + ":" + (dir / "opener"), false, false},
        {"first entry", dir / "opener" + "::" + (dir / "empty"), false, false},
    };
    for (const Case& c : cases) {
        const std::string text =
            DesktopOpenFailure("/home/u/Log/MAIN_LOG", c.unset ? nullptr : c.search_path.c_str());
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix.
        EXPECT_EQ(text.rfind("Cannot open /home/u/Log/MAIN_LOG: ", 0), 0u) << c.name << text;
        EXPECT_EQ(text.find("xdg-open, from the package xdg-utils, is not on the PATH") !=
                      std::string::npos,
                  c.missing)
            << c.name << ": " << text;
    }
    // The system's error text is compared word for word, so this expects English messages.
    EXPECT_EQ(EditorStartFailure("my-editor", "/l/MA.log", ENOENT),
              "Cannot open /l/MA.log: the editor my-editor could not be started: No such file or "
              "directory.");
}

}  // namespace
}  // namespace monitor
