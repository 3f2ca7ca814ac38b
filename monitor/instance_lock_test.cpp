#include "monitor/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(CInstanceLockTest, SecondLockFailsUntilTheFirstIsGone) {
    testsupport::TempDir dir;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(CInstanceLock::GetLockPath(), dir / "Logvane_for_Mutex.lock");
    {
        auto first = std::make_unique<CInstanceLock>();
        ASSERT_TRUE(first->TryAcquire());
        CInstanceLock second;
        EXPECT_FALSE(second.TryAcquire());
        first.reset();
        EXPECT_TRUE(second.TryAcquire());
    }
    if (old) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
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
