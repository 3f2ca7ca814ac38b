#include "monitor/window_logic/menu_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "utility/process_util.h"

namespace monitor {
namespace {

namespace fs = std::filesystem;

TEST(CommandLineTest, EditorAndArchiverOnlyWhenTheyAreFiles) {
    testsupport::TempDir dir;
    const std::string editor = dir.Write("my editor", "#!/bin/sh\n");
    using Args = std::vector<std::string>;
    const std::string log = "/home/u/Log/MAIN \"LOG\"/MA20260101-001.log";
    EXPECT_EQ(EditorArguments(editor, log), std::nullopt) << "not executable";
    fs::permissions(editor, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(EditorArguments(editor, log), (Args{editor, log}));
    EXPECT_EQ(EditorArguments(dir.Path(), log), std::nullopt) << "a folder";
    EXPECT_EQ(EditorArguments(dir / "missing", log), std::nullopt);
    EXPECT_EQ(EditorArguments("", log), std::nullopt);

    const std::string archiver = ArchiverPath(dir / "logvane");
    EXPECT_EQ(archiver, dir / "logbale");
    EXPECT_EQ(ArchiverArguments(archiver), std::nullopt);
    dir.Write("logbale", "");
    EXPECT_EQ(ArchiverArguments(archiver), Args{archiver});
    EXPECT_EQ(ArchiverArguments(dir.Path()), std::nullopt);
}

// An editor named by a bare name that lies in the monitor's current folder (and not on $PATH)
// starts: the name is found there once, and that absolute path is what starts, with the log
// file as its one argument.
TEST(CommandLineTest, EditorByRelativeNameStartsFromTheCurrentFolder) {
    testsupport::TempDir dir;
    const std::string out = dir / "editor got";
    const std::string editor =
        dir.Write("cwd/my-editor", "#!/bin/sh\nprintf '%s|%s|' \"$0\" \"$@\" > '" + out +
                                       ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
    fs::permissions(editor, fs::perms::owner_exec, fs::perm_options::add);
    fs::create_directories(dir / "elsewhere");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir / "cwd");
    const auto arguments = [&] {
        testsupport::ScopedEnv path("PATH", dir / "elsewhere" + ":/usr/bin:/bin");
        return EditorArguments("my-editor", "/logs/MA 1.log");
    }();
    fs::current_path(old_cwd);
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(*arguments, (std::vector<std::string>{editor, "/logs/MA 1.log"}));
    // Started from elsewhere, the path found still names the same program.
    ASSERT_EQ(UtilsLib::RunProgram(*arguments), 0);
    for (int i = 0; i < 1000 && !fs::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testsupport::TempDir::Read(out), editor + "|/logs/MA 1.log|");
}

}  // namespace
}  // namespace monitor
