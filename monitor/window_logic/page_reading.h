#pragma once

#include <cstddef>
#include <string>

#include "monitor/window_logic/page_logic.h"

// How a page behaves while its user reads it during a flood: when Auto Scroll yields to the
// user's moves and comes back, and what the page says about lines it gave up or keeps
// waiting. Qt-free; the page view reports the moves and shows the texts.
namespace monitor {

// What the user did to a page's view.
enum class UserMove {
    kScroll,     // wheel, scroll bar (arrows, track, dragging the handle)
    kLineKey,    // Up, Down, Left, Right, PgUp, PgDn
    kHome,       // Home, Ctrl+Home
    kEnd,        // End, Ctrl+End
    kClick,      // a click or a drag on the lines (picks lines)
    kSelectAll,  // Ctrl+A, Select All
    kTickBox,    // ticked Auto Scroll
    kUntickBox,  // unticked Auto Scroll
    kJump,       // went to the next or previous error, warning or bookmark (picks that line)
};

// Auto Scroll after `move`, where `at_end` says whether the view shows the last line after
// it. Any move away from the end turns it off, and so does any pick of lines (the selection
// then stays the user's); End, ticking the box and scrolling to the very end turn it on.
bool AutoScrollAfter(bool auto_scroll, UserMove move, bool at_end);

// True when `move` picks lines, so that the selection is the user's (a search then starts
// from it, and arriving lines never replace it).
bool PicksLines(UserMove move);

// What a page says under its lines; empty texts mean no strip.
struct PageNotice {
    // Lines waiting while the user reads a full page, and waiting lines given up meanwhile
    // (the oldest first, beyond the bound of the waiting lines).
    size_t waiting = 0;
    size_t given_up = 0;
    // The page emptied itself (Auto Scroll on) this many times since the user last looked.
    size_t emptied = 0;
};

// The strip's text: "" when there is nothing to say. Plain text; the strip adds its links.
std::string NoticeText(const PageNotice& notice);

// What the search says in place about `hit` (found searching in `direction`): "3 of 17", with
// "wrapped to the top" (or bottom) when it went past the end; "" when nothing was found.
std::string SearchStatusText(const SearchHit& hit, int direction);

}  // namespace monitor
