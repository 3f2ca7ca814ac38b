#include "monitor/window_logic/page_logic.h"

#include <algorithm>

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
        lines.size(), [&lines](size_t i) -> const std::string& { return lines[i]; }, selected, text,
        match_case, direction);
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

}  // namespace monitor
