#include "monitor/window_logic/refused_file_notice.h"

#include <cstdio>

namespace monitor {

std::string RefusedFileNotice(std::string_view what, const std::string& path,
                              std::string_view refusal) {
    return "the " + std::string(what) + " " + path + " is not read and is left as it is: it is " +
           std::string(refusal) + ".";
}

bool RefusedFileNotices::Tell(std::string_view what, const std::string& path,
                              std::string_view refusal) {
    if (refusal.empty()) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_told.insert(path + '\0' + std::string(refusal)).second) return false;
    }
    m_tell(RefusedFileNotice(what, path, refusal));
    return true;
}

RefusedFileNotices& ProcessRefusedFileNotices() {
    static RefusedFileNotices notices(
        [](const std::string& notice) { std::fprintf(stderr, "logvane: %s\n", notice.c_str()); });
    return notices;
}

}  // namespace monitor
