/*
 * Tests where a program finds its module and settings file, using real files in a temporary
 * folder. Candidate paths are compared as text, loading is tried through a sequence of changes to
 * one prefix, and settings paths are checked under different permissions and environment
 * variables. In the loading test the order matters: each step relies on the files that the earlier
 * ones left in place.
 */
#include "utility/program_files.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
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

// A program directly in "/" still gets two candidates, while a path without a "/" gets none, as
// its folder is unknown.
TEST(ProgramFilesTest, ModuleCandidates) {
    struct Case {
        const char* exe;
        std::vector<std::string> expected;
    } const cases[] = {
        {"/usr/bin/logvane", {"/usr/bin/w.so", "/usr/lib/logvane/w.so"}},
        {"/home/u/build/bin/logvane", {"/home/u/build/bin/w.so", "/home/u/build/lib/logvane/w.so"}},
        {"/logvane", {"/w.so", "/lib/logvane/w.so"}},
        {"logvane", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetModuleCandidates(c.exe, "w.so"), c.expected) << c.exe;
    }
}

// A real shared object (the C maths library, already loaded by this test) stands in for a
// module: found beside the program first, else in ../lib/logvane; a file beside that is no
// module is not passed over for the installed one.
TEST(ProgramFilesTest, LoadModuleEntryByExactPath) {
    Dl_info info{};
    // The cast picks the double overload of cos, whose address is otherwise ambiguous; dladdr()
    // then tells which file that function was loaded from.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &info), 0);
    const std::string library = info.dli_fname;
    TempDir dir;
    const std::string exe = dir / "prefix/bin/prog";
    fs::create_directories(dir / "prefix/bin");
    fs::create_directories(dir / "prefix/lib/logvane");
    std::string error;

    // Both folders exist but neither holds the module, so the message must name both.
    EXPECT_EQ(LoadModuleEntry(exe, "probe.so", "cos", error), nullptr);
    EXPECT_NE(error.find("no probe.so in " + dir.Path() + "/prefix/bin or " + dir.Path() +
                         "/prefix/lib/logvane"),
              std::string::npos)
        << error;

    // The link sits only in the installed folder, so success here shows that the search goes on
    // past a missing first candidate.
    fs::create_symlink(library, dir / "prefix/lib/logvane/probe.so");
    void* entry = LoadModuleEntry(exe, "probe.so", "cos", error);
    ASSERT_NE(entry, nullptr) << error;
    EXPECT_DOUBLE_EQ(reinterpret_cast<double (*)(double)>(entry)(0.0), 1.0);

    // A successful load leaves `error` untouched, so it still holds the text of the first call.
    error.clear();
    // The file opens but lacks the symbol, and the loader's message has to name it.
    EXPECT_EQ(LoadModuleEntry(exe, "probe.so", "no_such_entry", error), nullptr);
    EXPECT_NE(error.find("no_such_entry"), std::string::npos) << error;

    // The text file now comes first and cannot be opened as a module. The working link is still
    // there, so a null result naming the bin path proves that it was not used instead.
    dir.Write("prefix/bin/probe.so", "not a module");
    EXPECT_EQ(LoadModuleEntry(exe, "probe.so", "cos", error), nullptr);
    EXPECT_NE(error.find(dir.Path() + "/prefix/bin/probe.so"), std::string::npos) << error;

    EXPECT_EQ(LoadModuleEntry("prog", "probe.so", "cos", error), nullptr);
    EXPECT_EQ(error, "the program's own path is unknown");
}

// Beside the program when the file is there or the folder can be written; otherwise in the
// user's configuration folder. A folder without write bits counts as read-only also for root.
TEST(ProgramFilesTest, SettingsPathFollowsWritableFolder) {
    TempDir dir;
    fs::create_directories(dir / "writable");
    fs::create_directories(dir / "read-only-with-file");
    // The file has to be written before the loop below takes the write permission away.
    dir.Write("read-only-with-file/p.ini", "[Setting]\r\n");
    fs::create_directories(dir / "read-only");
    for (const char* folder : {"read-only", "read-only-with-file"}) {
        fs::permissions(dir / folder,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const std::string home = dir / "home";
    ScopedEnv home_env("HOME", home.c_str());

    // An unset XDG_CONFIG_HOME and a relative one both lead to .config under HOME. The "missing"
    // folder cannot be written to either, so it takes the same way as a read-only one.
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
        // Set anew for each case and restored at the end of the round, so no case sees the value
        // of the one before; nullptr stands for unset.
        ScopedEnv config_env("XDG_CONFIG_HOME",
                             c.xdg_config_home ? c.xdg_config_home->c_str() : nullptr);
        EXPECT_EQ(GetSettingsPath(dir / c.folder, "p.ini"), c.expected)
            << c.folder << " " << c.xdg_config_home.value_or("(unset)");
    }
    ScopedEnv no_config_env("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(GetProgramSettingsPath(dir / "writable/logvane"), dir / "writable/logvane.ini");
    // The name comes from the executable, the folder from the fallback: "logbale" becomes
    // "logbale.ini" under the home folder.
    EXPECT_EQ(GetProgramSettingsPath(dir / "read-only/logbale"),
              home + "/.config/Orvex/Logvane/logbale.ini");
    EXPECT_TRUE(IsWritableFolder(dir / "writable"));
    EXPECT_FALSE(IsWritableFolder(dir / "read-only"));
    EXPECT_FALSE(IsWritableFolder(dir / "missing"));
    // An existing path that is a file is refused, whatever its permissions.
    EXPECT_FALSE(IsWritableFolder(dir / "read-only-with-file/p.ini"));
}

}  // namespace
}  // namespace UtilsLib
