#include "utility/process_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace UtilsLib {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Waits up to 10 s for a file to appear; the started program writes it under another name and
// renames it, so that it appears complete.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits up to 10 s for a process to be gone, zombie included (a zombie keeps its /proc entry).
bool WaitUntilReaped(pid_t pid) {
    const std::string entry = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 1000; ++i) {
        if (::access(entry.c_str(), F_OK) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProcessUtilTest, SplitCommandLine) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    static const Case kCases[] = {
        {"", {}},
        {" \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {"\"/opt/my tools/logbale\" /zip /del \"/home/u/Log/MA 1.log\"",
         {"/opt/my tools/logbale", "/zip", "/del", "/home/u/Log/MA 1.log"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"'single' quotes", {"'single'", "quotes"}},
        {"back\\slash", {"back\\slash"}},
    };
    for (const auto& c : kCases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(ProcessUtilTest, RunProgramStartsInOwnGroupWithoutWaiting) {
    TempDir dir;
    const std::string done = dir / "done";
    const std::string release = dir / "release";
    const std::string finished = dir / "finished";
    ASSERT_EQ(::setenv("LOGVANE_RUN_PROBE", "inherited", 1), 0);
    // The shell reports its pid, its process group (field 5 of /proc/self/stat of a child in
    // its group), the inherited variable and working folder; then it waits (10 s at most) for
    // the test to release it, so a RunProgram that waited for the program would find it
    // finished.
    const std::string script =
        "{ echo $$; cut -d' ' -f5 /proc/self/stat; echo $LOGVANE_RUN_PROBE; pwd; } > " + done +
        ".tmp && mv " + done + ".tmp " + done + "; i=0; while [ ! -e " + release +
        " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; touch " + finished;
    ASSERT_EQ(RunProgram(std::vector<std::string>{"sh", "-c", script}), 0);
    EXPECT_FALSE(std::filesystem::exists(finished));
    std::ofstream(release).put('x');
    ::unsetenv("LOGVANE_RUN_PROBE");
    ASSERT_TRUE(WaitForFile(done));

    std::ifstream in(done);
    pid_t pid = 0;
    pid_t group = 0;
    std::string variable;
    std::string folder;
    in >> pid >> group >> variable >> folder;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
    EXPECT_EQ(variable, "inherited");
    EXPECT_EQ(folder, std::filesystem::current_path().string());
    EXPECT_TRUE(WaitUntilReaped(pid)) << "the child stayed a zombie";
}

TEST(ProcessUtilTest, RunProgramFromCommandLine) {
    TempDir dir;
    const std::string made = dir / "made by the child";
    // The quoted argument keeps its blanks: one argument to sh -c.
    ASSERT_EQ(RunProgram("/bin/sh -c \"echo x > '" + made + ".tmp' && mv '" + made + ".tmp' '" +
                         made + "'\""),
              0);
    ASSERT_TRUE(WaitForFile(made));
    EXPECT_EQ(TempDir::Read(made), "x\n");
}

TEST(ProcessUtilTest, RunProgramRefusesWhatCannotStart) {
    TempDir dir;
    const std::string not_executable = dir.Write("script.sh", "#!/bin/sh\ntouch x\n");
    static const char* const kLines[] = {"", "   ", "/nonexistent/program",
                                         "no-such-program-for-logvane-tests --flag", "\"\" arg"};
    for (const char* line : kLines) EXPECT_EQ(RunProgram(line), -1) << line;
    EXPECT_EQ(RunProgram(not_executable), -1);
    EXPECT_EQ(RunProgram(dir.Path()), -1);
    EXPECT_EQ(RunProgram(std::vector<std::string>{}), -1);
    EXPECT_EQ(RunProgram(std::vector<std::string>{"sh", std::string("-c\0x", 4)}), -1);
}

// A file name handed over as one argument stays one argument, whatever it contains.
TEST(ProcessUtilTest, RunProgramArgumentsStayIntact) {
    TempDir dir;
    const std::string odd = dir / "a b; touch injected \"q\" $(x).log";
    const std::string copy = dir / "copy";
    ASSERT_EQ(RunProgram(std::vector<std::string>{
                  "sh", "-c", "printf '%s' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"", "sh", odd,
                  copy}),
              0);
    ASSERT_TRUE(WaitForFile(copy));
    EXPECT_EQ(TempDir::Read(copy), odd);
    EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
}

// Runs a scope in another current folder and comes back.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder)
        : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() { std::filesystem::current_path(m_old); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path m_old;
};

// A bare name is looked for in the current folder first, then along $PATH; a name with a "/"
// only relative to the current folder. Only executable files count, and the answer is the
// absolute path that RunProgram then starts as it is.
TEST(ProcessUtilTest, FindProgramLooksInTheCurrentFolderThenAlongThePath) {
    TempDir dir;
    auto executable = [&dir](const std::string& name) {
        const std::string path = dir.Write(name, "#!/bin/sh\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        return path;
    };
    executable("cwd/my-editor");
    executable("cwd/both");
    executable("cwd/tools/ed");
    dir.Write("cwd/plain", "not executable");
    std::filesystem::create_directories(dir / "cwd/folder");
    std::filesystem::create_directories(dir / "first/folder");
    executable("first/both");
    executable("first/only-on-path");
    dir.Write("first/plain", "not executable");
    executable("second/plain");
    executable("second/folder");
    executable("second/only-on-path");
    ScopedCurrentFolder cwd(dir / "cwd");
    ScopedEnv path("PATH", dir / "first" + "::" + dir / "second");
    struct Case {
        const char* name;
        std::string found;
    };
    const Case cases[] = {
        {"my-editor", dir / "cwd/my-editor"},
        {"both", dir / "cwd/both"},
        {"only-on-path", dir / "first/only-on-path"},
        {"plain", dir / "second/plain"},    // neither non-executable file counts
        {"folder", dir / "second/folder"},  // nor do folders
        {"tools/ed", dir / "cwd/tools/ed"},
        {"./tools/../my-editor", dir / "cwd/my-editor"},
        {"tools/../only-on-path", ""},  // with a "/" the path is not searched
        {"ed", ""},
        {"missing", ""},
        {"", ""},
        {"/bin/sh", "/bin/sh"},
    };
    for (const Case& c : cases) EXPECT_EQ(FindProgram(c.name), c.found) << c.name;
    // Without $PATH the system's default path is searched.
    ScopedEnv no_path("PATH", nullptr);
    EXPECT_EQ(FindProgram("sh").rfind("/", 0), 0u);
    EXPECT_EQ(FindProgram("only-on-path"), "");
}

TEST(ProcessUtilTest, TickCountFollowsSteadyClock) {
    const uint32_t first = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t elapsed = GetTickCount() - first;
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 10000u);
}

}  // namespace
}  // namespace UtilsLib
