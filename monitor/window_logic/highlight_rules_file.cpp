/*
 * Turns highlight settings into tab-separated text and back, and moves that text between memory
 * and one file in the application-data folder. Loading reads the whole file, then parses it line
 * by line and drops what it cannot read; saving formats all settings and hands them over in one
 * write. Both go by the same refusal of unsuitable files, and no state is kept between calls.
 * Patterns are not compiled here, so a rule that loads may still be refused by LineMarker.
 */
#include "monitor/window_logic/highlight_rules_file.h"

#include <cerrno>
#include <system_error>

#include "utility/file_util.h"
#include "utility/string_util.h"

namespace monitor {

namespace {

constexpr std::string_view kHeader =
    "# Highlight rules of the Logvane monitor. The first rule that matches a line gives its\r\n"
    "# colour; lines without a rule take the colour of their level word when levels are on.\r\n"
    "# Fields are separated by one tab: rule, colour, text|regex, case|nocase, the pattern.\r\n";

// Splits off the field before the next tab; the rest stays in `text`.
std::optional<std::string_view> NextField(std::string_view& text) {
    const size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view field = text.substr(0, tab);
    text.remove_prefix(tab + 1);
    return field;
}

// A failed NextField leaves `rest` alone, so one missing tab makes the later fields missing too
// and a single check covers all three. What remains is the pattern, tabs included: "#dc322f",
// "text", "case" and then "time", a tab and "out" give a pattern with that tab in it.
std::optional<HighlightRule> ParseRule(std::string_view rest) {
    const auto colour_field = NextField(rest);
    const auto kind = NextField(rest);
    const auto case_field = NextField(rest);
    if (!colour_field || !kind || !case_field || rest.empty()) return std::nullopt;
    const auto colour = ParseColour(*colour_field);
    if (!colour) return std::nullopt;
    if (*kind != "text" && *kind != "regex") return std::nullopt;
    if (*case_field != "case" && *case_field != "nocase") return std::nullopt;
    HighlightRule rule;
    rule.colour = *colour;
    rule.pattern.regex = *kind == "regex";
    rule.pattern.match_case = *case_field == "case";
    rule.pattern.text = std::string(rest);
    return rule;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string FormatHighlightFile(const HighlightSettings& settings) {
    std::string text(kHeader);
    text += settings.levels ? "levels\ton\r\n" : "levels\toff\r\n";
    for (const HighlightRule& rule : settings.rules) {
        text += "rule\t" + FormatColour(rule.colour) + "\t";
        text += rule.pattern.regex ? "regex\t" : "text\t";
        text += rule.pattern.match_case ? "case\t" : "nocase\t";
        text += rule.pattern.text;
        text += "\r\n";
    }
    return text;
}

HighlightSettings ParseHighlightFile(std::string_view text) {
    HighlightSettings settings;
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        // A CR LF pair ends the line at CR and leaves an empty line before LF, which is skipped
        // below. On a last line without a line end, `end` is npos; npos + 1 would wrap to 0,
        // remove nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        std::string_view rest = line;
        const auto keyword = NextField(rest);
        if (!keyword) continue;
        if (*keyword == "levels") {
            if (rest == "on") settings.levels = true;
            if (rest == "off") settings.levels = false;
        } else if (*keyword == "rule") {
            if (auto rule = ParseRule(rest)) settings.rules.push_back(std::move(*rule));
        }
    }
    return settings;
}

std::string GetHighlightPath() {
    return UtilsLib::GetAppDataFolder() + "/Orvex/Logvane/Highlight.rules";
}

HighlightSettings LoadHighlightFile(std::string* refusal) {
    const std::string path = GetHighlightPath();
    std::string text;
    const UtilsLib::SmallFileRead read = UtilsLib::ReadSmallTextFile(path, text);
    if (refusal != nullptr) {
        refusal->clear();
        if (read == UtilsLib::SmallFileRead::kRefused) {
            *refusal = UtilsLib::SmallFileRefusal(path);
            // This second look at the path can find nothing wrong if the file changed since the
            // read, so a refused read still gets a reason.
            if (refusal->empty()) *refusal = "a file that grew past the bound while it was read";
        }
    }
    if (read != UtilsLib::SmallFileRead::kRead) return {};
    return ParseHighlightFile(text);
}

RulesSave SaveHighlightFile(const HighlightSettings& settings) {
    RulesSave save;
    const std::string path = GetHighlightPath();
    if (std::string refusal = UtilsLib::SmallFileRefusal(path); !refusal.empty()) {
        save.result = UtilsLib::kFileOpenFailed;
        save.error = "it is " + refusal;
        return save;
    }
    save.result = UtilsLib::WriteTextFile(path, FormatHighlightFile(settings));
    // WriteTextFile leaves errno at the cause of a failure; read it before anything else runs.
    if (save.Failed()) save.error = std::generic_category().message(errno);
    return save;
}

std::string FormatColour(uint32_t colour) {
    // The mask drops bits above the 24 of the colour, which could give more than six digits. Small
    // values are padded, so 0x7f becomes "#00007f".
    return UtilsLib::CStringUtil::Format("#%06x", static_cast<unsigned>(colour & 0xffffff));
}

std::optional<uint32_t> ParseColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint32_t colour = 0;
    for (size_t i = 1; i < 7; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "#dc322f" goes 0xd, 0xdc, 0xdc3 and
        // ends at 0xdc322f.
        colour = colour << 4 | static_cast<uint32_t>(digit);
    }
    return colour;
}

}  // namespace monitor
