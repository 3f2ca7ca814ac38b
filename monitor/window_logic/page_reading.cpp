/*
 * Turns the state of a page being read into decisions and texts. Two functions map a user's move
 * to the Auto Scroll state and to whether lines were picked; two others word the notice strip and
 * the search status. All are pure functions that keep no state, so the caller stores the result
 * and passes it back in.
 */
#include "monitor/window_logic/page_reading.h"

namespace monitor {

namespace {

// 12345 -> "12,345", as the filter bar writes counts.
std::string Grouped(size_t n) {
    std::string digits = std::to_string(n);
    // Works from the right so that earlier commas do not shift later positions: 1234567 gets one
    // at 4, then at 1. The signed index matters, as one digit gives -2 and skips the loop.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<size_t>(i), ",");
    }
    return digits;
}

std::string Lines(size_t n) { return Grouped(n) + (n == 1 ? " line" : " lines"); }

}  // namespace

bool AutoScrollAfter(bool auto_scroll, UserMove move, bool at_end) {
    switch (move) {
        case UserMove::kEnd:
        case UserMove::kTickBox:
            return true;
        case UserMove::kUntickBox:
        case UserMove::kLineKey:
        case UserMove::kHome:
        case UserMove::kClick:
        case UserMove::kSelectAll:
        case UserMove::kJump:
            return false;
        // Only scrolling depends on the position; a click on the last line still turns Auto Scroll
        // off.
        case UserMove::kScroll:
            return at_end;
    }
    return auto_scroll;
}

bool PicksLines(UserMove move) {
    return move == UserMove::kLineKey || move == UserMove::kHome || move == UserMove::kClick ||
           move == UserMove::kSelectAll || move == UserMove::kJump;
}

std::string NoticeText(const PageNotice& notice) {
    std::string text;
    // Waiting lines take precedence: while some wait, `emptied` is not mentioned.
    if (notice.waiting > 0) {
        text = Lines(notice.waiting) + " wait while you read (the page is full)";
        if (notice.given_up > 0) {
            text += "; " + Grouped(notice.given_up) + " older ones were not kept for the page";
        }
        text += ". Every line is in the log file. End or Auto Scroll shows the newest.";
    } else if (notice.emptied > 0) {
        text = "The page was emptied when it held " + Grouped(kListClearAbove + 1) + " lines or " +
               Grouped(kPageByteLimit >> 20) + " MiB" +
               (notice.emptied > 1 ? " (" + Grouped(notice.emptied) + " times)" : "") +
               ". Every line is in the log file.";
    }
    return text;
}

std::string SearchStatusText(const SearchHit& hit, int direction) {
    // A negative row means no hit, whatever the other fields hold.
    if (hit.row < 0) return std::string();
    std::string text = Grouped(hit.index) + " of " + Grouped(hit.total);
    if (hit.wrapped) text += direction > 0 ? ", wrapped to the top" : ", wrapped to the bottom";
    return text;
}

}  // namespace monitor
