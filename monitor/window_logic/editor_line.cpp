/*
 * Builds the argument list that opens a file at one line in an external editor. The editor's file
 * name is looked up in a table first, and a hit there settles the form of the line argument. The
 * user's template matters only for a program the table does not hold; the caller loads it
 * beforehand and passes it in as text.
 */
#include "monitor/window_logic/editor_line.h"

#include <string_view>

#include "monitor/window_logic/menu_commands.h"
#include "utility/file_util.h"

namespace monitor {

namespace {

enum class LineStyle { kGoto, kLineOption, kPlus, kColon };

struct KnownEditor {
    const char* name;
    LineStyle style;
};

// The order of the entries does not matter, since the lookup keeps the longest match.
constexpr KnownEditor kKnownEditors[] = {
    {"code", LineStyle::kGoto},       {"codium", LineStyle::kGoto},
    {"kate", LineStyle::kLineOption}, {"kwrite", LineStyle::kLineOption},
    {"gedit", LineStyle::kPlus},      {"gnome-text-editor", LineStyle::kPlus},
    {"mousepad", LineStyle::kPlus},   {"xed", LineStyle::kPlus},
    {"pluma", LineStyle::kPlus},      {"vim", LineStyle::kPlus},
    {"nvim", LineStyle::kPlus},       {"gvim", LineStyle::kPlus},
    {"emacs", LineStyle::kPlus},      {"nano", LineStyle::kPlus},
    {"micro", LineStyle::kPlus},      {"geany", LineStyle::kColon},
    {"subl", LineStyle::kColon},
};

// The known editor `program` names, preferring the longest name that matches.
const KnownEditor* FindKnownEditor(std::string_view program) {
    const KnownEditor* best = nullptr;
    for (const KnownEditor& known : kKnownEditors) {
        const std::string_view name = known.name;
        // A longer program name counts only when '.' or '-' follows the known part: "vim.basic" is
        // vim, but "codex" is not code. The size test comes first so that the index stays inside
        // the view.
        const bool matches =
            program == name ||
            (program.size() > name.size() && program.substr(0, name.size()) == name &&
             (program[name.size()] == '.' || program[name.size()] == '-'));
        if (matches && (best == nullptr || name.size() > std::string_view(best->name).size())) {
            best = &known;
        }
    }
    return best;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // The search goes on behind the inserted text, so a replacement that itself contains `what` is
    // not expanded again and the loop ends.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string EditorLineTemplatePath() {
    return UtilsLib::GetAppDataFolder() + "/Orvex/Logvane/Editor.line";
}

std::string LoadEditorLineTemplate(const std::string& path) {
    std::string text;
    if (UtilsLib::ReadSmallTextFile(path, text, 64 * 1024) != UtilsLib::SmallFileRead::kRead) {
        return "";
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline runs to the end of the text; `at` then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        size_t begin = at;
        size_t last = end;
        while (begin < last && IsBlank(text[begin])) ++begin;
        while (last > begin && IsBlank(text[last - 1])) --last;
        if (begin < last) return text.substr(begin, last - begin);
        at = end + 1;
    }
    return "";
}

std::optional<std::vector<std::string>> EditorLineArguments(const std::string& editor,
                                                            const std::string& file, uint64_t line,
                                                            const std::string& line_template) {
    if (!IsExistingNonFolder(editor)) return std::nullopt;
    const std::string number = std::to_string(line);
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole string is the
    // program name.
    const std::string_view program = std::string_view(editor).substr(editor.find_last_of('/') + 1);
    if (const KnownEditor* known = FindKnownEditor(program)) {
        switch (known->style) {
            case LineStyle::kGoto:
                return std::vector<std::string>{editor, "-g", file + ":" + number};
            case LineStyle::kLineOption:
                return std::vector<std::string>{editor, "--line", number, file};
            case LineStyle::kPlus:
                return std::vector<std::string>{editor, "+" + number, file};
            case LineStyle::kColon:
                return std::vector<std::string>{editor, file + ":" + number};
        }
    }
    std::vector<std::string> arguments{editor};
    bool named_file = false;
    size_t at = 0;
    while (at < line_template.size()) {
        while (at < line_template.size() && IsBlank(line_template[at])) ++at;
        // Words are cut before the placeholders are filled in, so a blank in the file's path
        // cannot split an argument.
        size_t end = at;
        while (end < line_template.size() && !IsBlank(line_template[end])) ++end;
        // Only blanks were left, so no empty argument is added.
        if (end == at) break;
        std::string word = line_template.substr(at, end - at);
        // Looked for before the replacements, which remove the placeholder.
        named_file = named_file || word.find("{file}") != std::string::npos;
        // The line first: a file name holding "{line}" stays as it is.
        ReplaceAll(word, "{line}", number);
        ReplaceAll(word, "{file}", file);
        arguments.push_back(std::move(word));
        at = end;
    }
    if (!named_file) arguments.push_back(file);
    return arguments;
}

}  // namespace monitor
