#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// The window reads a few files that a user can place (the Grep history and conditions, the
// highlight rules) the way the settings are read: a FIFO, a device or an oversized file is
// refused and left alone. This tells the user so once, not at every reading: the Grep dialog
// reads its files again at each opening and after each search.
namespace monitor {

// The notice for a refused file: "the <what> <path> is not read and is left as it is: it is
// <refusal>." (`what` names the file's use, such as "Grep history").
std::string RefusedFileNotice(std::string_view what, const std::string& path,
                              std::string_view refusal);

// Tells each notice once through `tell`; later calls with the same path and refusal tell
// nothing. Safe to call from several threads.
class RefusedFileNotices {
public:
    explicit RefusedFileNotices(std::function<void(const std::string&)> tell)
        : m_tell(std::move(tell)) {}

    // Tells RefusedFileNotice(what, path, refusal) unless `refusal` is empty or that path was
    // told about with that refusal before. True when it told.
    bool Tell(std::string_view what, const std::string& path, std::string_view refusal);

private:
    std::function<void(const std::string&)> m_tell;
    std::mutex m_lock;
    std::set<std::string> m_told;  // path NUL refusal
};

// The monitor's notices: one line on stderr, "logvane: " and the notice.
RefusedFileNotices& ProcessRefusedFileNotices();

}  // namespace monitor
