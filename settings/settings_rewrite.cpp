#include "settings/settings_rewrite.h"

// The comparison reads the canonical text as a table of sections and keys, then walks the
// written lines as the reader does and looks up each key line's section and key there. Which
// keys exist comes from the canonical text itself, so a key added to the record needs nothing
// here; only the reasons below name keys, to say the bound that applied.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "utility/string_util.h"

using UtilsLib::CStringUtil;

namespace {

using Kind = SettingsChange::Kind;

// The bound a key's value was held to, as the reader applies it; "" for keys without one.
std::string_view BoundOf(std::string_view key) {
    static const std::map<std::string_view, std::string_view> kBounds = {
        {"LogMax___", "1 to 20 channels"},
        {"KeepDays_", "0 to 180 days"},
        {"LogSplit_", "0 or 1"},
        {"AutoZip__", "0 or 1"},
        {"Prefix___", "a prefix is at most two characters"},
        {"BindIp___", "not an address of this machine"},
    };
    const auto it = kBounds.find(key);
    return it == kBounds.end() ? std::string_view() : it->second;
}

// A whole number: an optional sign and at least one digit, nothing else.
std::optional<long long> WholeNumber(std::string_view text) {
    size_t i = text.size() > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size() || text.size() - i > 18) return std::nullopt;
    long long value = 0;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
        value = value * 10 + (text[j] - '0');
    }
    return text[0] == '-' ? -value : value;
}

std::vector<std::string> SplitCommas(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(CStringUtil::Trim(text.substr(start, comma - start)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// True when the canonical value `now` says what `written` said, in another form: the same
// text without enclosing quotes or trailing "/", or the same comma fields, each the same text
// or the same whole number.
bool SameMeaning(std::string_view written, std::string_view now) {
    if (written == now) return true;
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"' &&
        written.find('"', 1) == written.size() - 1) {
        written = written.substr(1, written.size() - 2);
        if (written == now) return true;
    }
    std::string_view bare = written;
    while (bare.size() > 1 && bare.back() == '/') bare.remove_suffix(1);
    if (bare == now) return true;
    const std::vector<std::string> a = SplitCommas(written);
    const std::vector<std::string> b = SplitCommas(now);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const std::optional<long long> x = WholeNumber(a[i]);
        const std::optional<long long> y = WholeNumber(b[i]);
        if (!x || !y || *x != *y) return false;
    }
    return true;
}

std::string Unpad(std::string_view key) {
    std::string plain;
    for (char c : key) {
        if (c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return plain;
}

struct CanonicalSection {
    std::vector<std::string> keys;  // in the file's order
    std::map<std::string, std::string> values;
};

std::map<std::string, CanonicalSection> ReadCanonical(std::string_view canonical) {
    std::map<std::string, CanonicalSection> sections;
    std::vector<std::string> lines;
    CStringUtil::SplitLines(canonical, lines);
    CanonicalSection* section = nullptr;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = &sections[line];
            continue;
        }
        const size_t equal = line.find('=');
        if (section == nullptr || equal == std::string::npos) continue;
        const std::string key = line.substr(0, equal);
        section->keys.push_back(key);
        section->values[key] = line.substr(equal + 1);
    }
    return sections;
}

// One key line of the written text that the reader applied.
struct Applied {
    int line;
    std::string text;
    std::string section;
    std::string key;
    std::string value;  // everything after the first "=", trimmed
};

SettingsChange Dropped(Kind kind, int line, std::string text, std::string why) {
    return {kind, line, std::move(text), std::string(), std::move(why)};
}

// The change that turned `a` into `now` (its canonical value), if any.
std::optional<SettingsChange> ValueChange(const Applied& a, const std::string& now) {
    if (SameMeaning(a.value, now)) return std::nullopt;
    SettingsChange change{Kind::kReplaced, a.line, a.text, a.key + "=" + now,
                          std::string(BoundOf(a.key))};
    if (WholeNumber(now)) {
        if (WholeNumber(a.value)) {
            change.kind = Kind::kClamped;
            if (change.why.empty()) change.why = "out of range";
        } else {
            change.kind = Kind::kNotANumber;
            change.why = "not a whole number";
        }
    } else if (!now.empty() && a.value.size() > now.size() && a.value.starts_with(now)) {
        change.kind = Kind::kCut;
        if (change.why.empty()) change.why = "cut short";
    } else if (change.why.empty()) {
        std::string unquoted = a.value;
        std::erase(unquoted, '"');
        change.why = unquoted == now ? "quotes are not kept" : "not accepted";
    }
    return change;
}

}  // namespace

std::vector<SettingsChange> CompareSettingsRewrite(std::string_view written,
                                                   std::string_view canonical) {
    const std::map<std::string, CanonicalSection> sections = ReadCanonical(canonical);
    std::vector<std::string> lines;
    CStringUtil::SplitLines(written, lines);

    std::vector<SettingsChange> changes;
    std::vector<Applied> applied;
    const CanonicalSection* section = nullptr;
    std::string section_name;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        std::string line = CStringUtil::Trim(lines[i]);
        if (line.empty()) continue;
        if (line.front() == ';') {
            changes.push_back(Dropped(Kind::kComment, number, line, "the file keeps no comments"));
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            const auto it = sections.find(line);
            if (it != sections.end()) {
                section = &it->second;
                section_name = line;
            } else {
                changes.push_back(
                    Dropped(Kind::kUnknownSection, number, line,
                            section == nullptr
                                ? "unknown section"
                                : "unknown section; the lines below it count for " + section_name));
            }
            continue;
        }
        if (section == nullptr) {
            changes.push_back(
                Dropped(Kind::kNoSection, number, line, "outside the sections of the file"));
            continue;
        }
        const size_t equal = line.find('=');
        const std::string key = CStringUtil::Trim(line.substr(0, equal));
        if (section->values.count(key) == 0) {
            std::string why = "no key of " + section_name;
            for (const std::string& known : section->keys) {
                if (!key.empty() && Unpad(known) == Unpad(key)) why += "; the key is " + known;
            }
            changes.push_back(Dropped(Kind::kUnknownKey, number, line, why));
            continue;
        }
        std::string value =
            equal == std::string::npos ? std::string() : CStringUtil::Trim(line.substr(equal + 1));
        applied.push_back({number, std::move(line), section_name, key, std::move(value)});
    }

    // The last line that sets a key is the one the record holds.
    std::map<std::pair<std::string, std::string>, int> last;
    for (const Applied& a : applied) last[{a.section, a.key}] = a.line;
    for (const Applied& a : applied) {
        const int final_line = last[{a.section, a.key}];
        if (final_line != a.line) {
            changes.push_back(Dropped(Kind::kRepeated, a.line, a.text,
                                      "set again on line " + std::to_string(final_line)));
        } else if (auto change = ValueChange(a, sections.at(a.section).values.at(a.key))) {
            changes.push_back(std::move(*change));
        }
    }
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const SettingsChange& x, const SettingsChange& y) { return x.line < y.line; });
    return changes;
}

std::string DescribeSettingsChange(const SettingsChange& change) {
    std::string text = "line " + std::to_string(change.line) + ": \"" + change.written + "\" ";
    text += change.now.empty() ? std::string("dropped") : "became \"" + change.now + "\"";
    if (!change.why.empty()) text += " (" + change.why + ")";
    return text;
}
