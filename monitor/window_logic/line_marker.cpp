#include "monitor/window_logic/line_marker.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "utility/file_util.h"
#include "utility/string_util.h"

namespace monitor {

namespace {

bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

char FoldAscii(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The level of one word given in upper case ("ERROR"): the word itself or its capitalised
// form ("Error") counts, nothing else.
bool IsLevelWord(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size() || word[0] != upper[0]) return false;
    const bool all_upper = IsUpper(word[1]);
    for (size_t i = 1; i < word.size(); ++i) {
        const char wanted = all_upper ? upper[i] : FoldAscii(upper[i]);
        if (word[i] != wanted) return false;
    }
    return true;
}

LineLevel LevelOfWord(std::string_view word) {
    switch (word.size()) {
        case 4:
            return IsLevelWord(word, "WARN") ? LineLevel::kWarning : LineLevel::kNone;
        case 5:
            return IsLevelWord(word, "ERROR") || IsLevelWord(word, "FATAL") ? LineLevel::kError
                                                                           : LineLevel::kNone;
        case 7:
            return IsLevelWord(word, "WARNING") ? LineLevel::kWarning : LineLevel::kNone;
        case 8:
            return IsLevelWord(word, "CRITICAL") ? LineLevel::kError : LineLevel::kNone;
        default:
            return LineLevel::kNone;
    }
}

// `needle` (already folded when not `match_case`) in `line`, A to Z folded when not
// `match_case`.
bool ContainsText(std::string_view line, std::string_view needle, bool match_case) {
    if (match_case) return line.find(needle) != std::string_view::npos;
    if (needle.size() > line.size()) return false;
    const size_t last = line.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (FoldAscii(line[i]) != needle[0]) continue;
        size_t k = 1;
        while (k < needle.size() && FoldAscii(line[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::string Describe(const LinePattern& pattern) {
    return std::string(pattern.regex ? "The regular expression \"" : "The text \"") +
           pattern.text + "\"";
}

}  // namespace

LineLevel FindLevel(std::string_view line) {
    LineLevel found = LineLevel::kNone;
    size_t i = 0;
    while (i < line.size()) {
        if (!IsWordByte(line[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && IsWordByte(line[end])) ++end;
        // Level words start with a capital letter; skip the rest without comparing.
        if (IsUpper(line[i])) {
            const LineLevel level = LevelOfWord(line.substr(i, end - i));
            if (level == LineLevel::kError) return level;
            if (level == LineLevel::kWarning) found = level;
        }
        i = end;
    }
    return found;
}

LineTest CompilePattern(const LinePattern& pattern, const RegexCompiler& regex,
                        std::string& error) {
    error.clear();
    if (pattern.text.empty()) {
        error = pattern.regex ? "The regular expression is empty." : "The text is empty.";
        return {};
    }
    if (pattern.text.find_first_of("\r\n") != std::string::npos) {
        error = Describe(pattern) + " holds a line break; a line never does.";
        return {};
    }
    if (pattern.regex) {
        if (!regex) {
            error = Describe(pattern) + " cannot be used: no regular expression engine.";
            return {};
        }
        std::string message;
        LineTest test = regex(pattern.text, pattern.match_case, message);
        if (!test) {
            error = Describe(pattern) + " does not compile: " +
                    (message.empty() ? std::string("unknown error") : message);
        }
        return test;
    }
    std::string needle = pattern.text;
    const bool match_case = pattern.match_case;
    if (!match_case) {
        for (char& c : needle) c = FoldAscii(c);
    }
    return [needle = std::move(needle), match_case](std::string_view line) {
        return ContainsText(line, needle, match_case);
    };
}

std::optional<LineMarker::Refusal> LineMarker::Set(const HighlightSettings& settings,
                                                   const RegexCompiler& regex) {
    std::vector<LineTest> tests;
    tests.reserve(settings.rules.size());
    for (size_t i = 0; i < settings.rules.size(); ++i) {
        std::string error;
        LineTest test = CompilePattern(settings.rules[i].pattern, regex, error);
        if (!test) return Refusal{i, error};
        tests.push_back(std::move(test));
    }
    m_settings = settings;
    m_tests = std::move(tests);
    return std::nullopt;
}

std::vector<LineMarker::Refusal> LineMarker::SetLoadable(const HighlightSettings& settings,
                                                         const RegexCompiler& regex) {
    std::vector<Refusal> refused;
    HighlightSettings kept;
    kept.levels = settings.levels;
    std::vector<LineTest> tests;
    for (size_t i = 0; i < settings.rules.size(); ++i) {
        std::string error;
        LineTest test = CompilePattern(settings.rules[i].pattern, regex, error);
        if (!test) {
            refused.push_back({i, error});
            continue;
        }
        kept.rules.push_back(settings.rules[i]);
        tests.push_back(std::move(test));
    }
    m_settings = std::move(kept);
    m_tests = std::move(tests);
    return refused;
}

LineMark LineMarker::Mark(std::string_view line) const {
    LineMark mark;
    for (size_t i = 0; i < m_tests.size(); ++i) {
        if (m_tests[i](line)) {
            mark.rule = static_cast<int>(i);
            return mark;
        }
    }
    if (m_settings.levels) mark.level = FindLevel(line);
    return mark;
}

// --- The rules file ---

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

HighlightSettings LoadHighlightFile() {
    std::string text;
    if (UtilsLib::ReadTextFile(GetHighlightPath(), text) != UtilsLib::kFileOk) return {};
    return ParseHighlightFile(text);
}

int SaveHighlightFile(const HighlightSettings& settings) {
    return UtilsLib::WriteTextFile(GetHighlightPath(), FormatHighlightFile(settings));
}

std::string FormatColour(uint32_t colour) {
    return UtilsLib::CStringUtil::Format("#%06x", static_cast<unsigned>(colour & 0xffffff));
}

std::optional<uint32_t> ParseColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint32_t colour = 0;
    for (size_t i = 1; i < 7; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        colour = colour << 4 | static_cast<uint32_t>(digit);
    }
    return colour;
}

// --- Readable colours ---

namespace {

struct Rgb {
    double r, g, b;  // 0 to 1
};

Rgb ToRgb(uint32_t colour) {
    return {((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
            (colour & 0xff) / 255.0};
}

uint32_t FromRgb(const Rgb& c) {
    auto channel = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

double Luminance(uint32_t colour) {
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const Rgb c = ToRgb(colour);
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

struct Hsl {
    double h, s, l;  // hue in turns (0 to 1), saturation and lightness 0 to 1
};

Hsl ToHsl(const Rgb& c) {
    const double high = std::max({c.r, c.g, c.b});
    const double low = std::min({c.r, c.g, c.b});
    Hsl hsl{0, 0, (high + low) / 2};
    const double span = high - low;
    if (span <= 0) return hsl;
    hsl.s = span / (1 - std::fabs(2 * hsl.l - 1));
    double h = 0;
    if (high == c.r) {
        h = std::fmod((c.g - c.b) / span, 6.0);
    } else if (high == c.g) {
        h = (c.b - c.r) / span + 2;
    } else {
        h = (c.r - c.g) / span + 4;
    }
    hsl.h = h / 6 < 0 ? h / 6 + 1 : h / 6;
    return hsl;
}

Rgb FromHsl(const Hsl& hsl) {
    const double chroma = (1 - std::fabs(2 * hsl.l - 1)) * hsl.s;
    const double h = hsl.h * 6;
    const double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    Rgb c{0, 0, 0};
    if (h < 1) {
        c = {chroma, x, 0};
    } else if (h < 2) {
        c = {x, chroma, 0};
    } else if (h < 3) {
        c = {0, chroma, x};
    } else if (h < 4) {
        c = {0, x, chroma};
    } else if (h < 5) {
        c = {x, 0, chroma};
    } else {
        c = {chroma, 0, x};
    }
    const double m = hsl.l - chroma / 2;
    return {c.r + m, c.g + m, c.b + m};
}

}  // namespace

double ContrastRatio(uint32_t a, uint32_t b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t ReadableColour(uint32_t colour, uint32_t background, double min_contrast) {
    if (ContrastRatio(colour, background) >= min_contrast) return colour;
    const Hsl hsl = ToHsl(ToRgb(colour));
    // Walk the lightness away from the colour's own in both directions, a step at a time;
    // the first that is readable is the closest to what was asked for.
    constexpr int kSteps = 200;
    uint32_t best = colour;
    double best_contrast = ContrastRatio(colour, background);
    for (int step = 1; step <= kSteps; ++step) {
        for (const double direction : {-1.0, 1.0}) {
            const double l =
                std::clamp(hsl.l + direction * step / static_cast<double>(kSteps), 0.0, 1.0);
            const uint32_t candidate = FromRgb(FromHsl({hsl.h, hsl.s, l}));
            const double contrast = ContrastRatio(candidate, background);
            if (contrast >= min_contrast) return candidate;
            if (contrast > best_contrast) {
                best = candidate;
                best_contrast = contrast;
            }
        }
    }
    return best;
}

}  // namespace monitor
