#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The lines the user bookmarked on the pages, kept from one run to the next in a small text
// file of their own in the application-data folder (beside the window's place; never in the
// settings file). A bookmark is the channel's log folder and the whole line as the page holds
// it, its time stamp included, so it finds its line again wherever the page holds it; lines
// that are no longer on any page stay in the file (and show again when their line does).
// Identical lines of one channel (an unstamped line sent twice) are bookmarked together.
// Qt-free; window thread only.
namespace monitor {

class Bookmarks {
public:
    // The most bookmarks kept; beyond it (or beyond kMaxFileBytes of text) the oldest go.
    static constexpr size_t kMaxCount = 1000;
    // Kept well below UtilsLib::kSmallFileMaxBytes, so that a file written here is always read.
    static constexpr size_t kMaxFileBytes = size_t{512} << 10;

    // GetAppDataFolder() + "/Orvex/Logvane/Bookmarks.list".
    static std::string GetPath();

    // The file's text: a comment line, then one line per bookmark, oldest first: the folder,
    // TAB, the line with "\" written as "\\", CR as "\r" and LF as "\n"; LF after each.
    std::string Format() const;
    // Replaces the bookmarks with those of a file's text (lines may end in CR LF; comment
    // lines and empty lines are skipped). Returns the 1-based number of the first line that
    // cannot be read (no TAB, an empty folder, an unknown escape), 0 when every line was read;
    // the lines that can be read are taken either way.
    size_t Parse(std::string_view text);

    // Reads the file at `path` (a regular file of at most UtilsLib::kSmallFileMaxBytes; a
    // missing file is no bookmarks) and keeps `path` for Save. Returns why the file is left as
    // it is for this run ("a FIFO, not a regular file", "larger than 1 MiB", "damaged: line 3
    // cannot be read"), "" when it was read whole or is missing. A file left alone is never
    // written over in this run; its readable lines are used.
    std::string Load(const std::string& path);
    // Replaces the file atomically with Format() (creating its folder). nullopt on success;
    // otherwise why it was not written: the system's reason ("No space left on device"), or
    // "it is left as it is" with the reason when Load left it alone. Without a path: nothing.
    [[nodiscard]] std::optional<std::string> Save() const;

    bool Has(std::string_view folder, std::string_view line) const;
    // Adds the bookmark, or removes it when it is there. Returns true when it is there now.
    bool Toggle(const std::string& folder, const std::string& line);
    size_t Count() const { return m_order.size(); }
    // True when `folder` has a bookmark (a page with none need not look at its lines).
    bool HasAny(std::string_view folder) const;

private:
    void Add(const std::string& folder, const std::string& line);
    void Remove(const std::string& folder, const std::string& line);
    // Drops the oldest bookmarks until the bounds hold.
    void Bound();

    std::vector<std::pair<std::string, std::string>> m_order;  // (folder, line), oldest first
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> m_by_folder;
    size_t m_bytes = 0;  // the text the bookmarks take in the file
    std::string m_path;
    std::string m_left_alone;  // why Load left the file alone; "" when it may be written
};

}  // namespace monitor
