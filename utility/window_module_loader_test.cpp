/*
 * Checks the path rules on plain strings, then loads a real library through a temporary installed
 * layout. The steps of the loading test build on each other: the folders start empty, then the
 * installed module appears, then a broken file beside the program takes precedence over it.
 * Reordering them would change which candidate each call reaches.
 */
#include "utility/window_module_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace UtilsLib {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(WindowModuleLoaderTest, Candidates) {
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
        EXPECT_EQ(WindowModuleCandidates(c.exe, "w.so"), c.expected) << c.exe;
    }
}

// A real shared object (the C maths library, already loaded by this test) stands in for a
// module: found beside the program first, else in ../lib/logvane; a file beside that is no
// module is not passed over for the installed one.
TEST(WindowModuleLoaderTest, LoadsByExactPath) {
    Dl_info info{};
    // The cast picks the double overload of cos, whose address dladdr traces back to the library's
    // file. dladdr returns 0 on failure.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &info), 0);
    const std::string library = info.dli_fname;
    TempDir dir;
    const std::string exe = dir / "prefix/bin/prog";
    fs::create_directories(dir / "prefix/bin");
    fs::create_directories(dir / "prefix/lib/logvane");
    std::string error;

    // Both folders exist but hold no module, so the message must list the two in search order.
    EXPECT_EQ(LoadWindowModule(exe, "probe.so", "cos", error), nullptr);
    EXPECT_NE(error.find("no probe.so in " + dir.Path() + "/prefix/bin or " + dir.Path() +
                         "/prefix/lib/logvane"),
              std::string::npos)
        << error;

    fs::create_symlink(library, dir / "prefix/lib/logvane/probe.so");
    void* entry = LoadWindowModule(exe, "probe.so", "cos", error);
    ASSERT_NE(entry, nullptr) << error;
    // Calling the result shows that the address really is cos: cos(0) is 1.
    EXPECT_DOUBLE_EQ(reinterpret_cast<double (*)(double)>(entry)(0.0), 1.0);

    error.clear();
    // The library opens but lacks this symbol, so the failure comes from the lookup and the
    // message must name it.
    EXPECT_EQ(LoadWindowModule(exe, "probe.so", "no_such_entry", error), nullptr);
    EXPECT_NE(error.find("no_such_entry"), std::string::npos) << error;

    // The working link in lib/logvane is still there, so a loader that went on to the second
    // candidate would succeed and fail this check.
    dir.Write("prefix/bin/probe.so", "not a module");
    EXPECT_EQ(LoadWindowModule(exe, "probe.so", "cos", error), nullptr);
    EXPECT_NE(error.find(dir.Path() + "/prefix/bin/probe.so"), std::string::npos) << error;

    // A name without a slash has no folder, so the call ends before any file is looked for.
    EXPECT_EQ(LoadWindowModule("prog", "probe.so", "cos", error), nullptr);
    EXPECT_EQ(error, "the program's own path is unknown");
}

}  // namespace
}  // namespace UtilsLib
