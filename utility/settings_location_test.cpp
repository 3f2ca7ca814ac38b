/*
 * Tests the choice of settings path with real folders in a temporary directory and with HOME and
 * XDG_CONFIG_HOME set for each case. The folders differ in whether they can be written and whether
 * they already hold the file, which are the two conditions the choice depends on.
 */
#include "utility/settings_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace UtilsLib {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using testsupport::ScopedEnv;

// Beside the program when the file is there or the folder can be written; otherwise in the
// user's configuration folder. A folder without write bits counts as read-only also for root.
TEST(SettingsLocationTest, SettingsPathFollowsWritableFolder) {
    TempDir dir;
    fs::create_directories(dir / "writable");
    fs::create_directories(dir / "read-only-with-file");
    dir.Write("read-only-with-file/p.ini", "[Setting]\r\n");
    fs::create_directories(dir / "read-only");
    // The write bits go only after p.ini is written, since creating it needs a writable folder.
    for (const char* folder : {"read-only", "read-only-with-file"}) {
        fs::permissions(dir / folder,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    // This folder is never created: the functions only compute a path below it.
    const std::string home = dir / "home";
    ScopedEnv home_env("HOME", home.c_str());

    // The first two cases stay beside the program, one for the writable folder and one for the
    // existing file. The others fall back to the user's folder: XDG_CONFIG_HOME when it is
    // absolute, otherwise .config under HOME, both when it is unset and when it is relative. A
    // missing program folder counts as not writable.
    struct Case {
        const char* folder;
        std::optional<std::string> xdg_config_home;
        std::string expected;
    } const cases[] = {
        {"writable", dir / "config", dir / "writable/p.ini"},
        {"read-only-with-file", dir / "config", dir / "read-only-with-file/p.ini"},
        {"read-only", dir / "config", dir / "config/Orvex/Logvane/p.ini"},
        {"read-only", std::nullopt, home + "/.config/Orvex/Logvane/p.ini"},
        {"read-only", "relative/config", home + "/.config/Orvex/Logvane/p.ini"},
        {"missing", std::nullopt, home + "/.config/Orvex/Logvane/p.ini"},
    };
    for (const Case& c : cases) {
        ScopedEnv config_env("XDG_CONFIG_HOME",
                             c.xdg_config_home ? c.xdg_config_home->c_str() : nullptr);
        EXPECT_EQ(GetSettingsPath(dir / c.folder, "p.ini"), c.expected)
            << c.folder << " " << c.xdg_config_home.value_or("(unset)");
    }
    ScopedEnv no_config_env("XDG_CONFIG_HOME", nullptr);
    // The executables need not exist, as only their paths are used.
    EXPECT_EQ(GetProgramSettingsPath(dir / "writable/logvane"), dir / "writable/logvane.ini");
    EXPECT_EQ(GetProgramSettingsPath(dir / "read-only/logbale"),
              home + "/.config/Orvex/Logvane/logbale.ini");
    EXPECT_TRUE(IsWritableFolder(dir / "writable"));
    EXPECT_FALSE(IsWritableFolder(dir / "read-only"));
    EXPECT_FALSE(IsWritableFolder(dir / "missing"));
    // A regular file is refused because it is not a folder, whatever its own mode.
    EXPECT_FALSE(IsWritableFolder(dir / "read-only-with-file/p.ini"));
}

}  // namespace
}  // namespace UtilsLib
