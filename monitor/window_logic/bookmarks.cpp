/*
 * Holds the same bookmarks twice, as a list that gives their age and the file order and as sets by
 * folder for quick lookups, with a running count of the bytes their escaped text takes. Adding,
 * removing and trimming change all three together, because entries found in the list are then
 * looked up in the sets. Load comes first: it sets the path and, when the file must be left alone,
 * the reason that later makes Save refuse.
 */
#include "monitor/window_logic/bookmarks.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "utility/file_util.h"

namespace monitor {

namespace {

constexpr std::string_view kHeader =
    "# Logvane bookmarks: the channel's log folder, TAB, the line (\\\\, \\r and \\n escaped)\n";

// CR and LF do not survive in the result, so one bookmark stays one line of the file. A TAB is
// copied as it is: Parse splits at the first one, so those in the bookmarked line come back.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone backslash at the end has nothing after it to decode, as in a file cut off in the
        // middle of an escape.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Must match what Format writes: the 2 is for the TAB and the LF. Folder "/logs/CH0" with the line
// "a\b" takes 9 + 4 + 2 = 15.
size_t EntryBytes(const std::string& folder, const std::string& line) {
    return Escape(folder).size() + Escape(line).size() + 2;
}

}  // namespace

std::string Bookmarks::GetPath() {
    return UtilsLib::GetAppDataFolder() + "/Orvex/Logvane/Bookmarks.list";
}

std::string Bookmarks::Format() const {
    std::string text(kHeader);
    for (const auto& [folder, line] : m_order) {
        text += Escape(folder);
        text += '\t';
        text += Escape(line);
        text += '\n';
    }
    return text;
}

size_t Bookmarks::Parse(std::string_view text) {
    m_order.clear();
    m_by_folder.clear();
    m_bytes = 0;
    size_t first_bad = 0;
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tab = line.find('\t');
        std::optional<std::string> folder, marked;
        if (tab != std::string_view::npos && tab > 0) {
            folder = Unescape(line.substr(0, tab));
            marked = Unescape(line.substr(tab + 1));
        }
        // A line without a TAB, or with one at the very start, leaves both values unset and ends
        // here like a bad escape.
        if (!folder || !marked) {
            if (first_bad == 0) first_bad = number;
            continue;
        }
        // A second copy would stay in m_order after Remove took the first, while the set no longer
        // held the line.
        if (!Has(*folder, *marked)) Add(*folder, *marked);
    }
    Bound();
    return first_bad;
}

std::string Bookmarks::Load(const std::string& path) {
    m_path = path;
    m_left_alone.clear();
    std::string text;
    const UtilsLib::SmallFileRead read = UtilsLib::ReadSmallTextFile(path, text);
    if (read == UtilsLib::SmallFileRead::kMissing) {
        (void)Parse("");
        return m_left_alone;
    }
    if (read != UtilsLib::SmallFileRead::kRead) {
        m_left_alone = UtilsLib::SmallFileRefusal(path);
        if (m_left_alone.empty()) {
            m_left_alone =
                read == UtilsLib::SmallFileRead::kFolder
                    ? "a folder"
                    : "a file that cannot be read: " + std::generic_category().message(errno);
        }
        (void)Parse("");
        return m_left_alone;
    }
    // The reason blocks Save, as writing the bookmarks back would lose the line that could not be
    // read.
    if (const size_t bad = Parse(text); bad > 0) {
        m_left_alone = "damaged: line " + std::to_string(bad) + " cannot be read";
    }
    return m_left_alone;
}

std::optional<std::string> Bookmarks::Save() const {
    if (m_path.empty()) return std::nullopt;
    if (!m_left_alone.empty()) return "it is left as it is: it is " + m_left_alone;
    // A file placed there since the start (a FIFO, a huge file) is not written over either.
    if (std::string refusal = UtilsLib::SmallFileRefusal(m_path); !refusal.empty()) {
        return "it is left as it is: it is " + refusal;
    }
    if (UtilsLib::WriteTextFile(m_path, Format()) == UtilsLib::kFileOk) return std::nullopt;
    // WriteTextFile leaves errno at the cause; read it before anything else runs.
    return std::generic_category().message(errno);
}

bool Bookmarks::Has(std::string_view folder, std::string_view line) const {
    const auto it = m_by_folder.find(folder);
    return it != m_by_folder.end() && it->second.find(line) != it->second.end();
}

bool Bookmarks::HasAny(std::string_view folder) const {
    const auto it = m_by_folder.find(folder);
    return it != m_by_folder.end() && !it->second.empty();
}

bool Bookmarks::Toggle(const std::string& folder, const std::string& line) {
    if (Has(folder, line)) {
        Remove(folder, line);
        return false;
    }
    Add(folder, line);
    Bound();
    // Asked again because a bookmark that is too big for the file on its own is dropped by Bound
    // at once.
    return Has(folder, line);
}

// Expects a pair that is not there yet; both callers ask Has first.
void Bookmarks::Add(const std::string& folder, const std::string& line) {
    m_order.emplace_back(folder, line);
    m_by_folder[folder].insert(line);
    m_bytes += EntryBytes(folder, line);
}

void Bookmarks::Remove(const std::string& folder, const std::string& line) {
    const auto it = std::find(m_order.begin(), m_order.end(), std::make_pair(folder, line));
    if (it == m_order.end()) return;
    m_order.erase(it);
    m_bytes -= EntryBytes(folder, line);
    const auto lines = m_by_folder.find(folder);
    lines->second.erase(line);
    if (lines->second.empty()) m_by_folder.erase(lines);
}

// Counts from the oldest how many must go, then erases them from the vector in one move. With 1001
// short bookmarks, 1001 - 0 is over 1000 and 1001 - 1 is not, so one goes.
void Bookmarks::Bound() {
    size_t drop = 0;
    size_t bytes = m_bytes;
    while (drop < m_order.size() &&
           (m_order.size() - drop > kMaxCount || bytes + kHeader.size() > kMaxFileBytes)) {
        bytes -= EntryBytes(m_order[drop].first, m_order[drop].second);
        ++drop;
    }
    if (drop == 0) return;
    // The sets are updated first, as the pairs to look up are still read from m_order.
    for (size_t i = 0; i < drop; ++i) {
        auto lines = m_by_folder.find(m_order[i].first);
        lines->second.erase(m_order[i].second);
        if (lines->second.empty()) m_by_folder.erase(lines);
    }
    m_order.erase(m_order.begin(), m_order.begin() + static_cast<std::ptrdiff_t>(drop));
    m_bytes = bytes;
}

}  // namespace monitor
