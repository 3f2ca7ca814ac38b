#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/safety_str_buffer.h"

// The decisions behind the monitor's message pages, kept apart from the window layer so that
// they are tested without a display: how pending lines move into a page's list, the order in
// which the tick serves the pages, and the search in a page with its history. The time
// scheme is in time_scheme.h, the File and Tool menus' command lines in menu_commands.h.
namespace monitor {

// Lines moved from a page's pending buffer into its list in one turn of that page.
inline constexpr size_t kFlushBatch = 1001;
// A list that holds more lines than this is emptied before it takes the next line, so a list
// never holds more than kListClearAbove + 1 lines.
inline constexpr size_t kListClearAbove = 10000;
// Lines a page keeps waiting for display (the limit of its pending buffer); older waiting
// lines are dropped from the display. The log file keeps every line, through its own buffer.
inline constexpr size_t kMaxPendingLines = 10001;
// The same limit in bytes (as CSafetyStrBuffer::GetTextBytes counts them), so that waiting
// lines of the longest datagrams stay bounded too.
inline constexpr size_t kMaxPendingBytes = size_t{4} << 20;
// A list whose lines (counted by LineBytes) would exceed this with the next line is emptied
// before it takes that line, like a list that holds more than kListClearAbove lines. With
// kMaxPendingBytes this bounds 20 pages of the longest datagrams (65,507 bytes) to
// 20 x 10 MiB of lines; lines of up to about 600 bytes reach the line cap first.
inline constexpr size_t kPageByteLimit = size_t{6} << 20;

// The memory a page counts for holding `line`: its bytes and the string that holds them.
inline size_t LineBytes(std::string_view line) { return line.size() + 32; }
// Rest between two refresh passes over the pages, in milliseconds.
inline constexpr uint32_t kPassRestMs = 100;

// One turn of a page: the lines to append, and whether the list is emptied first.
struct FlushBatch {
    // The lines that end up appended, oldest first. When `clear_first` is set, the list is
    // emptied and these lines become its whole content (the lines of the turn that came
    // before the emptying are left out, since they would be deleted within the same turn).
    std::vector<std::string> lines;
    bool clear_first = false;
    // Lines taken from the pending buffer in this turn (lines.size() plus those left out).
    size_t taken = 0;
    // For the merged page only: the channel of each of `lines` (as many); empty otherwise.
    std::vector<uint8_t> channels;
};

// Takes the oldest up to kFlushBatch lines of `pending` for a list that holds `list_count`
// lines of `list_bytes` bytes (LineBytes of each), and works out the result of appending them
// one by one, emptying the list whenever it holds more than kListClearAbove lines before the
// next one, or the next one would take its bytes beyond kPageByteLimit. A list is never
// emptied for a line when it holds none. Without `may_empty` the turn stops at the first
// line that would empty the list and leaves it and the later lines waiting in `pending`
// (taken then counts only the lines appended). An empty batch when nothing is pending.
//
// With `channel_tagged` (the merged page's buffer, see CMsgManager::SetMergedPageBuffer) each
// waiting line ends in one byte, its channel's index: the byte is taken off the line into
// `channels` before the line is weighed, so the merged page is bounded like any other.
FlushBatch TakeFlushBatch(UtilsLib::CSafetyStrBuffer& pending, size_t list_count,
                          size_t list_bytes = 0, bool may_empty = true,
                          bool channel_tagged = false);
// True when a list of `list_count` lines and `list_bytes` bytes must be emptied before it
// takes a line of `line_bytes` (LineBytes) bytes.
bool MustEmptyFor(size_t list_count, size_t list_bytes, size_t line_bytes);

// The order in which ticks serve the pages: one page per tick in channel order; the pass ends
// at the tick after the last page, and the next pass starts at the first tick at least
// kPassRestMs after that. Times are GetTickCount() readings (unsigned 32-bit, they wrap).
class RefreshPass {
public:
    explicit RefreshPass(uint32_t now) : m_last_step(now) {}
    // The slot to flush at this tick, or -1 for none; `count` is the number of slots in use.
    int Step(uint32_t now, int count);

private:
    uint32_t m_last_step;
    int m_index = -1;
};

// `text` with A to Z turned into a to z; every other byte unchanged.
std::string LowerAscii(std::string_view text);

// Searches `lines` for `text` from the line after `selected` towards the end (direction > 0)
// or the start (otherwise), without wrapping, looking at the selected line itself last.
// `selected` is the list's selection (-1 for none) and is updated as the list's selection
// moves: with no selection on a non-empty list, line 0 becomes selected first. Returns the
// index found, -1 when nothing matches, and 0 for an empty list (the caller shows nothing).
// Without `match_case`, only A to Z are compared without case.
int FindText(const std::vector<std::string>& lines, int& selected, std::string_view text,
             bool match_case, int direction);
// The same over `count` lines that `line_at` gives by index (the rows a filtered page shows).
int FindText(size_t count, const std::function<const std::string&(size_t)>& line_at, int& selected,
             std::string_view text, bool match_case, int direction);

// Where `text` (not empty) occurs in `line`: the byte offset of each occurrence, left to
// right, occurrences not overlapping. Without `match_case`, A to Z equal a to z (as FindText).
std::vector<size_t> FindAll(std::string_view line, std::string_view text, bool match_case);

// A search of a page's rows that wraps around its end.
struct SearchHit {
    int row = -1;          // the row found, -1 when no row holds the text
    bool wrapped = false;  // the search went past the end (or the start) to find it
    size_t index = 0;      // 1-based: the row is the index-th of the rows that hold the text
    size_t total = 0;      // rows that hold the text
};

// Searches the `count` rows that `line_at` gives for `text` (not empty), from row `from`
// towards the end (direction > 0) or the start (otherwise), looking at `from` itself first
// when `include_from`, else last. Past the last (first) row it goes on from the other end
// and says so. `from` may be -1 (or count): the search then starts at the first (last) row.
SearchHit FindWrapping(size_t count, const std::function<const std::string&(size_t)>& line_at,
                       std::string_view text, bool match_case, int direction, int from,
                       bool include_from);

// Puts `text` first in a search history kept most recent first. An entry that equals `text`
// ignoring the case of A to Z is removed first. Returns the index that entry had, or -1.
int UpdateHistory(std::vector<std::string>& history, std::string_view text);

}  // namespace monitor
