/*
 * Holds the decisions of the Grep dialog without any window code. Completion works on plain texts
 * and positions. A session wraps the grep engine: PrepareFind stores the history and options
 * before the search runs, and GrepResultCommand afterwards turns the engine's result code into
 * what to open or show.
 */
#include "monitor/window_logic/grep_form.h"

#include "monitor/window_logic/menu_commands.h"
#include "monitor/window_logic/page_logic.h"
#include "monitor/window_logic/refused_file_notice.h"
#include "utility/string_util.h"

namespace monitor {

using UtilsLib::CStringUtil;

bool MayCompleteAfterKey(bool backspace_or_delete, std::string_view text_before) {
    return !backspace_or_delete && text_before.empty();
}

CompletedText CompleteFromItems(const std::vector<std::string>& items, std::string_view typed,
                                int selection_start, int selection_end) {
    CompletedText out;
    out.text = std::string(typed);
    const int typed_length = static_cast<int>(CStringUtil::CodePointCount(typed));
    // An empty text would match every item; nothing was typed to complete.
    if (!typed.empty()) {
        const std::string wanted = LowerAscii(typed);
        for (size_t i = 0; i < items.size(); ++i) {
            // rfind from position 0 can match only at the start, so this is a prefix test that
            // does not scan the rest of the item.
            if (LowerAscii(items[i]).rfind(wanted, 0) == 0) {
                // The item's own spelling replaces what was typed: "e" becomes "Error".
                out.text = items[i];
                out.item = static_cast<int>(i);
                break;
            }
        }
    }
    // With the caret before the end of the typed text the selection is kept, even if an item
    // completed the text.
    if (selection_end < typed_length) {
        out.selection_start = selection_start;
        out.selection_end = selection_end;
    } else {
        // "ex" completed to "exit" selects 2 to 4, so the next key overwrites the "it". Without an
        // item both ends equal the typed length, which is just a caret at the end.
        out.selection_start = typed_length;
        out.selection_end = static_cast<int>(CStringUtil::CodePointCount(out.text));
    }
    return out;
}

GrepSession::GrepSession() {
    m_grep.LoadHistory();
    m_grep.LoadConditions();
    // The dialog lists the history again and reloads the conditions as it opens.
    FillHistory();
    m_grep.LoadConditions();
    ProcessRefusedFileNotices().Tell("Grep conditions file", CGrep::GetConditionPath(),
                                     m_grep.GetConditionRefusal());
    // Read after FillHistory, so the button follows the history as loaded.
    m_clear_enabled = !History().empty();
}

void GrepSession::FillHistory() {
    m_grep.LoadHistory();
    ProcessRefusedFileNotices().Tell("Grep history file", CGrep::GetHistoryPath(),
                                     m_grep.GetHistoryRefusal());
}

bool GrepSession::PrepareFind(std::string_view text, bool whole_word, bool match_case) {
    if (text.empty()) return false;
    m_clear_enabled = true;
    m_grep.AddHistory(text);
    FillHistory();
    bool changed = false;
    const int whole = whole_word ? 1 : 0;
    const int cased = match_case ? 1 : 0;
    if (m_grep.m_whole_word != whole) {
        m_grep.m_whole_word = whole;
        changed = true;
    }
    if (m_grep.m_match_case != cased) {
        m_grep.m_match_case = cased;
        changed = true;
    }
    // The flag is cleared before saving so that the file is written without it; otherwise the next
    // session would load it as pending again. This save also covers changed options, so one write
    // is enough.
    if (m_grep.m_rewrite_pending != 0) {
        m_grep.m_rewrite_pending = 0;
        m_grep.SaveConditions();
    } else if (changed) {
        m_grep.SaveConditions();
    }
    return true;
}

void GrepSession::ClearHistory() {
    m_clear_enabled = false;
    m_grep.ClearHistory();
    FillHistory();
}

GrepResultAction GrepResultCommand(int result, const std::string& editor) {
    using Kind = GrepResultAction::Kind;
    GrepResultAction action;
    // Tested first, since a cancelled search also has a nonzero result and would otherwise be
    // shown as not found.
    if (IsGrepCancelled(result)) return action;
    if (result != 0) {
        action.kind = Kind::kNotFound;
        return action;
    }
    action.path = CGrep::GetResultPath();
    // Without arguments for the editor, `action.editor` stays empty and only the path is used.
    if (auto arguments = EditorArguments(editor, action.path)) {
        action.kind = Kind::kOpenInEditor;
        action.editor = std::move(*arguments);
    } else {
        action.kind = Kind::kOpenOnDesktop;
    }
    return action;
}

}  // namespace monitor
