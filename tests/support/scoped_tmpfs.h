#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// A tmpfs of `size` ("64k") mounted at `folder` (created when missing) for the life of the
// object: a small disk that fills up. Mounting needs root: Mounted() tells whether it worked.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& folder, const std::string& size) : m_folder(folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string options = "size=" + size;
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~ScopedTmpfs() {
        // Detached, so that a file a failed test left open does not keep the mount.
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

}  // namespace testsupport
