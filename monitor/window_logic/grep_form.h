#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/grep/grep.h"

// What the Grep dialog decides, apart from the window layer so that it is tested without a
// display: the search field's completion, the history and conditions of one opening, and what
// a finished search asks for.
namespace monitor {

// The search field's completion. Texts are UTF-8; positions and lengths count code points.
//
// Whether the next change of the text may be completed, decided at a key press from the
// field's text before the key takes effect: only a key typed into an empty field completes,
// and Backspace and Delete never do.
bool MayCompleteAfterKey(bool backspace_or_delete, std::string_view text_before);

struct CompletedText {
    std::string text;  // what the field shows
    int selection_start = 0;
    int selection_end = 0;  // end > start: the characters beyond those typed are selected
    int item = -1;          // the history item that completed the text, -1 for none
};
// The field after `typed` was entered with the selection [selection_start, selection_end):
// the first of `items` that begins with `typed` ignoring the case of A to Z gives the text,
// with the characters beyond those typed selected (when the selection ended at the end of the
// typed text). Without such an item the text and selection stay as they were.
CompletedText CompleteFromItems(const std::vector<std::string>& items, std::string_view typed,
                                int selection_start, int selection_end);

// One opening of the Grep dialog over the grep engine: the history the field offers, the two
// options, when "Clear history" is enabled, and what a finished search asks for. The engine
// is reached through Engine() to run the search itself (possibly on another thread, while
// this object is left alone).
class GrepSession {
public:
    // Loads the history and the conditions; the filter starts as "*.log". A refused history
    // or conditions file (a FIFO, a device, an oversized file) counts as missing, and is told
    // once per process on stderr (ProcessRefusedFileNotices).
    GrepSession();

    // The history as the search field lists it, most recent first (read again from the
    // history file after every change).
    const std::vector<std::string>& History() const { return m_grep.GetHistory(); }
    bool WholeWord() const { return m_grep.m_whole_word == 1; }
    bool MatchCase() const { return m_grep.m_match_case == 1; }
    bool ClearHistoryEnabled() const { return m_clear_enabled; }
    static constexpr const char* kFilter = "*.log";

    // The part of Find before the search: false, changing nothing, for an empty text.
    // Otherwise enables "Clear history", puts `text` first in the history (saved, then read
    // back), takes the two options, and writes the condition file when an option changed
    // or a rewrite was pending.
    bool PrepareFind(std::string_view text, bool whole_word, bool match_case);
    // Empties the history, deletes its file and disables "Clear history".
    void ClearHistory();

    CGrep& Engine() { return m_grep; }

private:
    void FillHistory();

    CGrep m_grep;
    bool m_clear_enabled = false;
};

// What the Grep dialog does with the engine's result.
struct GrepResultAction {
    // Nothing after a cancelled search; "Not found!" without a hit or when the result file
    // could not be written; otherwise the result file opens in the editor, or through the
    // desktop when no editor program can be found (as Open Log File does).
    enum class Kind { kNothing, kNotFound, kOpenInEditor, kOpenOnDesktop };
    Kind kind = Kind::kNothing;
    std::vector<std::string> editor;  // kOpenInEditor: the editor's absolute path, the result path
    std::string path;                 // the result file with either kOpen...
};
// The action for `result` with the editor setting `editor` (found as EditorArguments finds it).
GrepResultAction GrepResultCommand(int result, const std::string& editor);
// True for the result of a cancelled search, which shows nothing.
inline bool IsGrepCancelled(int result) { return result == kGrepCancelled; }

}  // namespace monitor
