#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/window_logic/line_marker.h"

// The file that keeps the user's highlight rules between runs: its text, its place in the
// application-data folder, reading it back and replacing it. Qt-free.
namespace monitor {

// The text of the rules file for `settings`: comment lines, then "levels" TAB "on"|"off",
// then one line per rule: "rule" TAB "#rrggbb" TAB "text"|"regex" TAB "case"|"nocase" TAB
// the pattern (which may itself hold tabs). Lines end in CR LF.
std::string FormatHighlightFile(const HighlightSettings& settings);
// Reads a rules file's text: lines may end in CR LF, LF or CR; comment lines ("#"), empty
// lines and lines that cannot be read are skipped, so a damaged file gives the rules it still
// holds. Without a "levels" line, levels are on.
HighlightSettings ParseHighlightFile(std::string_view text);

// Full path of the rules file: "Highlight.rules" beside the grep files in the
// application-data folder.
std::string GetHighlightPath();
// The settings of the rules file; the defaults (levels on, no rules) when it is missing,
// unreadable or refused. Only a regular file of at most UtilsLib::kSmallFileMaxBytes is read
// and a FIFO is never opened, since the window reads it on its thread as it starts; `refusal`,
// when given, receives why a file was refused (UtilsLib::SmallFileRefusal), else "".
HighlightSettings LoadHighlightFile(std::string* refusal = nullptr);
// The outcome of replacing the rules file.
struct RulesSave {
    int result = 0;     // 0, or the file code of the failed write (-2 not opened, -7 not written)
    std::string error;  // why the write failed, in the system's words ("No space left on
                        // device"); "" after a successful write

    bool Failed() const { return result != 0; }
};
// Replaces the rules file (creating its folder). The old file stays as it was when this
// fails, and a file that LoadHighlightFile refuses is never replaced (the error says why).
[[nodiscard]] RulesSave SaveHighlightFile(const HighlightSettings& settings);

// "#rrggbb" for a colour 0xRRGGBB, and back (nullopt for anything else than "#" and six hex
// digits).
std::string FormatColour(uint32_t colour);
std::optional<uint32_t> ParseColour(std::string_view text);

}  // namespace monitor
