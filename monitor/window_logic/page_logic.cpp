#include "monitor/window_logic/page_logic.h"

#include <algorithm>
#include <filesystem>

#include "utility/file_util.h"
#include "utility/string_util.h"

namespace monitor {

using UtilsLib::CStringUtil;

FlushBatch TakeFlushBatch(UtilsLib::CSafetyStrBuffer& pending, size_t list_count) {
    FlushBatch batch;
    batch.taken = pending.TakeUpTo(kFlushBatch, batch.lines);
    if (batch.taken == 0) return batch;
    // Appending line j finds list_count + j lines in the list. The first j at which that is
    // more than kListClearAbove empties the list; a batch is too short to fill it again.
    const size_t clear_at = list_count > kListClearAbove ? 0 : kListClearAbove + 1 - list_count;
    if (clear_at < batch.lines.size()) {
        batch.clear_first = true;
        batch.lines.erase(batch.lines.begin(), batch.lines.begin() + clear_at);
    }
    return batch;
}

int RefreshPass::Step(uint32_t now, int count) {
    if (m_index != -1) m_last_step = now;
    if (static_cast<uint32_t>(now - m_last_step) >= kPassRestMs) m_index = 0;
    if (m_index == -1) return -1;
    if (m_index >= count) {
        m_index = -1;
        return -1;
    }
    return m_index++;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

int FindText(const std::vector<std::string>& lines, int& selected, std::string_view text,
             bool match_case, int direction) {
    return FindText(
        lines.size(), [&lines](size_t i) -> const std::string& { return lines[i]; }, selected,
        text, match_case, direction);
}

int FindText(size_t line_count, const std::function<const std::string&(size_t)>& line_at,
             int& selected, std::string_view text, bool match_case, int direction) {
    const int count = static_cast<int>(line_count);
    if (selected >= count) selected = -1;
    const int step = direction > 0 ? 1 : -1;
    const int end = direction > 0 ? count : -1;
    if (selected < 0) {
        if (count == 0) return 0;
        selected = 0;
    }
    const int start = selected;
    const std::string wanted = match_case ? std::string(text) : LowerAscii(text);
    auto contains = [&](int i) {
        const std::string& line = line_at(static_cast<size_t>(i));
        if (match_case) return line.find(wanted) != std::string::npos;
        return LowerAscii(line).find(wanted) != std::string::npos;
    };
    for (int i = start + step; i != end; i += step) {
        if (contains(i)) {
            selected = i;
            return i;
        }
    }
    return contains(start) ? start : -1;
}

int UpdateHistory(std::vector<std::string>& history, std::string_view text) {
    int found = -1;
    for (size_t k = 0; k < history.size(); ++k) {
        if (CStringUtil::CompareNoCase(history[k], text) == 0) {
            found = static_cast<int>(k);
            break;
        }
    }
    if (found >= 0) history.erase(history.begin() + found);
    history.insert(history.begin(), std::string(text));
    return found;
}

std::string ParseLineTime(std::string_view line) {
    const std::string_view head = CStringUtil::Utf8Prefix(line, 14);
    if (CStringUtil::CodePointCount(head) < 14) return {};
    const char first = head.front();
    const char last = head.back();  // ASCII, so the last code point is one byte
    if ((first == '[' && last == ']') || (first == '{' && last == '}')) {
        return std::string(head.substr(1, head.size() - 2));
    }
    return {};
}

namespace {

// The fields of a time text hh:mm:ss.mmm, read as leniently as the texts are shown.
struct TimeFields {
    int64_t hours = 0;
    int64_t minutes = 0;
    int64_t seconds = 0;
    int64_t millis = 0;

    int64_t Total() const { return hours * 3600000 + minutes * 60000 + seconds * 1000 + millis; }
};

TimeFields ReadTime(std::string_view text) {
    TimeFields t;
    t.hours = CStringUtil::StringToInt(CStringUtil::GetFieldByColon(text, 1));
    t.minutes = CStringUtil::StringToInt(CStringUtil::GetFieldByColon(text, 2));
    const std::string third = CStringUtil::GetFieldByColon(text, 3);
    t.seconds = CStringUtil::StringToInt(CStringUtil::Utf8Prefix(third, 2));
    t.millis = CStringUtil::StringToInt(CStringUtil::GetSecondDotField(text));
    return t;
}

}  // namespace

Elapsed ComputeElapsed(std::string_view start, std::string_view end) {
    const TimeFields s = ReadTime(start);
    const TimeFields e = ReadTime(end);
    const bool negative = e.Total() < s.Total();
    TimeFields later = negative ? s : e;
    const TimeFields& earlier = negative ? e : s;
    if (later.millis < earlier.millis) {
        later.millis += 1000;
        later.seconds -= 1;
    }
    if (later.seconds < earlier.seconds) {
        later.seconds += 60;
        later.minutes -= 1;
    }
    if (later.minutes < earlier.minutes) {
        later.minutes += 60;
        later.hours -= 1;
    }
    const char* sign = negative ? "-" : "";
    Elapsed result;
    const std::string elapsed = CStringUtil::Format(
        "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(later.hours - earlier.hours),
        static_cast<long long>(later.minutes - earlier.minutes),
        static_cast<long long>(later.seconds - earlier.seconds),
        static_cast<long long>(later.millis - earlier.millis));
    result.time = sign + elapsed;
    // The seconds are read back from the elapsed text, as it is shown.
    const TimeFields shown = ReadTime(elapsed);
    const int64_t whole = shown.hours * 3600 + shown.minutes * 60 + shown.seconds;
    result.seconds = CStringUtil::Format("%s%lld.%s[sec] ", sign, static_cast<long long>(whole),
                                         CStringUtil::GetSecondDotField(elapsed).c_str());
    return result;
}

bool IsExistingNonFolder(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::optional<std::vector<std::string>> EditorArguments(const std::string& editor,
                                                        const std::string& log_path) {
    if (!IsExistingNonFolder(editor)) return std::nullopt;
    return std::vector<std::string>{editor, log_path};
}

std::string ArchiverPath(const std::string& module_path) {
    return UtilsLib::GetPathFolderWithSlash(module_path) + "logbale";
}

std::optional<std::vector<std::string>> ArchiverArguments(const std::string& archiver_path) {
    if (!IsExistingNonFolder(archiver_path)) return std::nullopt;
    return std::vector<std::string>{archiver_path};
}

}  // namespace monitor
