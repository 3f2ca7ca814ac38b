#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the start-up rewrite of the settings file changes in what a person wrote. The rewrite
// puts the record's canonical text in place of the file's text; most differences are only form
// (order, blank lines, line ends, blanks around "=", enclosing quotes, a trailing "/" on a
// folder, "07" for 7, keys left out and filled with defaults). The ones listed here change or
// lose something that was written: a comment, a line outside the known sections, an unknown
// key, a key set twice, a value bounded, cut or replaced.

struct SettingsChange {
    enum class Kind {
        kComment,         // a ";" comment line, dropped
        kNoSection,       // a line before any known section header, dropped
        kUnknownSection,  // an unknown "[...]" header, dropped (its lines count for the section
                          // before it, as the reader takes them)
        kUnknownKey,      // a key the section does not have, dropped
        kRepeated,        // a key set again further down; this line is dropped
        kClamped,         // a number out of range, bounded
        kNotANumber,      // a number field that held no whole number
        kCut,             // a value cut short (a prefix to two characters)
        kReplaced,        // a value replaced (an address not of this machine, quotes removed)
    };
    Kind kind = Kind::kReplaced;
    int line = 0;         // 1-based line number in the file as written
    std::string written;  // that line, trimmed
    std::string now;      // the line the rewritten file holds for it; "" when it is dropped
    std::string why;      // the reason in words
};

// Compares `written` (the file's whole text as the reader got it) with `canonical` (the text
// the rewrite writes, FormatSettings of the record loaded from it) and lists, in the order of
// the written lines, every change that is more than form. Reads both texts the way the
// lenient reader does (trimmed lines, sections, the first "=" ends the key).
std::vector<SettingsChange> CompareSettingsRewrite(std::string_view written,
                                                   std::string_view canonical);

// One line for a person, without a line end:
//   line 3: "LogMax___=25" became "LogMax___=20" (1 to 20 channels)
//   line 7: "; my note" dropped (the file keeps no comments)
std::string DescribeSettingsChange(const SettingsChange& change);
