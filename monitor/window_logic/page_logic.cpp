/*
 * Decides how waiting lines move into a page's list, which page a tick serves, and where a text
 * search lands. TakeFlushBatch simulates a whole turn with MustEmptyFor on running totals and
 * touches no list, so the caller has to apply the batch before it passes the next count and bytes.
 * The searches read lines through a callback, which lets them run on filtered rows as well as on a
 * plain list. RefreshPass alone keeps state between calls; the other functions work on what they
 * are passed, some changing the buffer, selection or history in place.
 */
#include "monitor/window_logic/page_logic.h"

#include <algorithm>
#include <iterator>

#include "utility/string_util.h"

namespace monitor {

using UtilsLib::CStringUtil;

bool MustEmptyFor(size_t list_count, size_t list_bytes, size_t line_bytes) {
    // Without this, a line heavier than kPageByteLimit could never enter a list, and with
    // may_empty off it would wait forever.
    if (list_count == 0) return false;
    return list_count > kListClearAbove || list_bytes + line_bytes > kPageByteLimit;
}

FlushBatch TakeFlushBatch(UtilsLib::CSafetyStrBuffer& pending, size_t list_count, size_t list_bytes,
                          bool may_empty, bool channel_tagged) {
    FlushBatch batch;
    batch.taken = pending.TakeUpTo(kFlushBatch, batch.lines);
    if (batch.taken == 0) return batch;
    if (channel_tagged) {
        batch.channels.reserve(batch.lines.size());
        for (std::string& line : batch.lines) {
            // A line without its tag (never made by the manager) goes to the first channel.
            batch.channels.push_back(line.empty() ? 0 : static_cast<uint8_t>(line.back()));
            if (!line.empty()) line.pop_back();
        }
    }
    // Append the lines one by one in thought; only the last emptying of the turn matters,
    // since every line before it would be deleted within the same turn.
    size_t count = list_count;
    size_t bytes = list_bytes;
    size_t keep_from = 0;
    for (size_t j = 0; j < batch.lines.size(); ++j) {
        const size_t cost = LineBytes(batch.lines[j]);
        if (MustEmptyFor(count, bytes, cost)) {
            if (!may_empty) {
                std::vector<std::string> rest(std::make_move_iterator(batch.lines.begin() + j),
                                              std::make_move_iterator(batch.lines.end()));
                // The tags are read from batch.channels here, so this has to come before the
                // resize that cuts them off.
                if (channel_tagged) {
                    // They wait as they came, tag and all.
                    for (size_t k = 0; k < rest.size(); ++k) {
                        rest[k] += static_cast<char>(batch.channels[j + k]);
                    }
                    batch.channels.resize(j);
                }
                batch.lines.resize(j);
                // This can be 0 when the first line already needs an emptying, which ends a
                // caller's loop that runs until nothing is taken.
                batch.taken = j;
                // The rest goes back to the front because it is older than whatever still waits.
                pending.PutBackFirst(rest);
                break;
            }
            batch.clear_first = true;
            keep_from = j;
            count = 0;
            bytes = 0;
        }
        ++count;
        bytes += cost;
    }
    batch.lines.erase(batch.lines.begin(), batch.lines.begin() + keep_from);
    if (channel_tagged) {
        batch.channels.erase(batch.channels.begin(), batch.channels.begin() + keep_from);
    }
    return batch;
}

int RefreshPass::Step(uint32_t now, int count) {
    // While a pass runs, the time moves along with each tick, so the rest is measured from the
    // tick that ended the pass. With two slots the ticks return 0, 1, -1, then -1 until 100 ms
    // have gone by.
    if (m_index != -1) m_last_step = now;
    // Unsigned subtraction survives the wrap of the clock: from 0xFFFFFFF0 to 0x54 gives 100.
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
    // A selection left over from a longer list counts as none.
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

std::vector<size_t> FindAll(std::string_view line, std::string_view text, bool match_case) {
    std::vector<size_t> found;
    if (text.empty() || text.size() > line.size()) return found;
    if (match_case) {
        for (size_t at = line.find(text); at != std::string_view::npos;
             at = line.find(text, at + text.size())) {
            found.push_back(at);
        }
        return found;
    }
    // Without case: find the first byte in either case, then compare the rest.
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const std::string wanted = LowerAscii(text);
    std::string starts(1, wanted.front());
    if (wanted.front() >= 'a' && wanted.front() <= 'z') {
        starts += static_cast<char>(wanted.front() - 'a' + 'A');
    }
    // Cannot underflow, since a text longer than the line returned above; it also keeps next + k
    // inside the line.
    const size_t last_start = line.size() - wanted.size();
    for (size_t at = 0; at <= last_start;) {
        const size_t next = line.find_first_of(starts, at);
        if (next == std::string_view::npos || next > last_start) break;
        size_t k = 1;
        while (k < wanted.size() && lower(line[next + k]) == wanted[k]) ++k;
        if (k == wanted.size()) {
            found.push_back(next);
            at = next + wanted.size();
        } else {
            // Moves on by one byte only, since a match may start inside the failed attempt: "aab"
            // in "aaab" fails at 0 and matches at 1.
            at = next + 1;
        }
    }
    return found;
}

SearchHit FindWrapping(size_t count, const std::function<const std::string&(size_t)>& line_at,
                       std::string_view text, bool match_case, int direction, int from,
                       bool include_from) {
    SearchHit hit;
    if (text.empty()) return hit;
    std::vector<int> rows;  // every row that holds the text, ascending
    const std::string wanted = match_case ? std::string(text) : LowerAscii(text);
    // Visits every row even after a hit, because index and total need the full set.
    for (size_t i = 0; i < count; ++i) {
        const std::string& line = line_at(i);
        const bool holds = match_case ? line.find(wanted) != std::string::npos
                                      : !FindAll(line, wanted, false).empty();
        if (holds) rows.push_back(static_cast<int>(i));
    }
    hit.total = rows.size();
    if (rows.empty()) return hit;
    size_t pick = 0;
    if (direction > 0) {
        // The first hit at or after the start.
        const int start = include_from ? from : from + 1;
        // With hits in rows 2, 5 and 9 and from = 5 excluded, start is 6 and row 9 is picked with
        // index 3. From 9 nothing follows, so it wraps to row 2.
        const auto it = std::lower_bound(rows.begin(), rows.end(), start);
        hit.wrapped = it == rows.end();
        pick = hit.wrapped ? 0 : static_cast<size_t>(it - rows.begin());
    } else {
        // The last hit at or before the start.
        const int start = include_from ? from : from - 1;
        // Finds the first hit past the start, so the one before it is wanted. With the same hits
        // and from = 2 excluded, start is 1, nothing precedes it, and the search wraps to row 9.
        const auto it = std::upper_bound(rows.begin(), rows.end(), start);
        hit.wrapped = it == rows.begin();
        pick = hit.wrapped ? rows.size() - 1 : static_cast<size_t>(it - rows.begin()) - 1;
    }
    hit.row = rows[pick];
    hit.index = pick + 1;
    return hit;
}

int UpdateHistory(std::vector<std::string>& history, std::string_view text) {
    int found = -1;
    for (size_t k = 0; k < history.size(); ++k) {
        if (CStringUtil::CompareNoCase(history[k], text) == 0) {
            found = static_cast<int>(k);
            break;
        }
    }
    // The old entry goes and the text is inserted as now typed, so its new casing replaces the old
    // one.
    if (found >= 0) history.erase(history.begin() + found);
    history.insert(history.begin(), std::string(text));
    return found;
}

}  // namespace monitor
