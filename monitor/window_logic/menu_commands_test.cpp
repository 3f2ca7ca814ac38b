#include "monitor/window_logic/menu_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace monitor {
namespace {

TEST(CommandLineTest, EditorAndArchiverOnlyWhenTheyAreFiles) {
    testsupport::TempDir dir;
    const std::string editor = dir.Write("my editor", "#!/bin/sh\n");
    using Args = std::vector<std::string>;
    const std::string log = "/home/u/Log/MAIN \"LOG\"/MA20260101-001.log";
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

}  // namespace
}  // namespace monitor
