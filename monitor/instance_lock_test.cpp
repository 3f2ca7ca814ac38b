#include "monitor/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using State = CInstanceLock::Result::State;

// The second lock names the holder's process id (this one: both locks are in this process).
TEST(CInstanceLockTest, SecondLockFailsUntilTheFirstIsGone) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path());
    EXPECT_EQ(CInstanceLock::GetLockPath(), dir / "Logvane_for_Mutex.lock");
    auto first = std::make_unique<CInstanceLock>();
    ASSERT_EQ(first->Acquire().state, State::kAcquired);
    EXPECT_EQ(first->Acquire().state, State::kAcquired) << "held already";
    CInstanceLock second;
    const CInstanceLock::Result held = second.Acquire();
    EXPECT_EQ(held.state, State::kHeld);
    EXPECT_EQ(held.holder, static_cast<long>(::getpid()));
    first.reset();
    EXPECT_EQ(second.Acquire().state, State::kAcquired);
}

// A runtime folder variable that names no folder is taken as unset; a folder in the lock
// file's place is a failure that names the folder and the system's reason, never "running".
TEST(CInstanceLockTest, UnusableRuntimeFolder) {
    testsupport::TempDir dir;
    std::string unset;
    {
        testsupport::ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
        unset = CInstanceLock::GetLockPath();
    }
    struct Case {
        const char* name;
        std::string runtime;
        std::function<void()> make;
        bool fails;
        std::string error;  // a part of the error
    };
    const Case cases[] = {
        {"missing", dir / "missing", [] {}, false, ""},
        {"a file", dir / "file", [&] { dir.Write("file", ""); }, false, ""},
        {"a folder at the lock path", dir / "run",
         [&] { std::filesystem::create_directories(dir / "run/Logvane_for_Mutex.lock"); }, true,
         "cannot open the lock file " + (dir / "run/Logvane_for_Mutex.lock") + " in " +
             (dir / "run") + ": Is a directory"},
    };
    for (const Case& c : cases) {
        c.make();
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        if (!c.fails) {
            EXPECT_EQ(CInstanceLock::GetLockPath(), unset) << c.name;
        }
        // The fallback lock may be held by a monitor of this user that runs outside a session.
        CInstanceLock lock;
        const CInstanceLock::Result result = lock.Acquire();
        EXPECT_EQ(result.state == State::kFailed, c.fails) << c.name << ": " << result.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.name << ": " << result.error;
    }
}

// Without XDG_RUNTIME_DIR the lock lies in the user's runtime folder under the system's root
// of them, when that is a real folder of this user; otherwise in /tmp.
TEST(CInstanceLockTest, LockPathWithoutRuntimeDirVariable) {
    testsupport::TempDir root;
    const std::string uid = std::to_string(::getuid());
    const std::string in_tmp = "/tmp/Logvane_for_Mutex-" + uid + ".lock";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string expected;
    };
    const Case cases[] = {
        {"folder of the user", [&] { std::filesystem::create_directory(root / uid); },
         root / (uid + "/Logvane_for_Mutex.lock")},
        {"missing", [] {}, in_tmp},
        {"a file", [&] { root.Write(uid, ""); }, in_tmp},
        {"a link to a folder of the user",
         [&] {
             std::filesystem::create_directory(root / "elsewhere");
             std::filesystem::create_directory_symlink(root / "elsewhere", root / uid);
         },
         in_tmp},
    };
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        std::filesystem::remove_all(root / uid);
        c.make();
        EXPECT_EQ(CInstanceLock::GetLockPath(root.Path()), c.expected) << c.name;
    }
    if (::geteuid() == 0) {
        // Someone else's folder does not count.
        std::filesystem::remove_all(root / uid);
        std::filesystem::create_directory(root / uid);
        ASSERT_EQ(::chown((root / uid).c_str(), 65534, 65534), 0);
        EXPECT_EQ(CInstanceLock::GetLockPath(root.Path()), in_tmp);
    }
    ::setenv("XDG_RUNTIME_DIR", "", 1);  // empty counts as unset
    std::filesystem::remove_all(root / uid);
    std::filesystem::create_directory(root / uid);
    EXPECT_EQ(CInstanceLock::GetLockPath(root.Path()), root / (uid + "/Logvane_for_Mutex.lock"));
    if (old) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
