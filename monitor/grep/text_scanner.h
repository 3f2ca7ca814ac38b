#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The occurrence scanner shared by the grep engine (grep_search) and the merged search
// (line_finder): finds a fixed text in a byte buffer, optionally ignoring the case of A to Z
// (no other byte is folded). Where the processor has AVX2, a vector scan compares two chosen
// bytes of the text (the rarest ones by a table of typical log text) at their offsets for 32
// positions at a time and compares in full only where both agree; elsewhere plain loops do the
// same work.
namespace grepsearch {

inline constexpr size_t kNotFound = static_cast<size_t>(-1);

class TextScanner {
public:
    TextScanner(std::string_view text, bool match_case);

    // The text searched for, folded to lower case without match case.
    const std::string& Text() const { return m_text; }
    size_t Size() const { return m_text.size(); }

    // The first position p >= from where the text occurs with p + Size() <= limit, or
    // kNotFound. Reads only base[from, limit). An empty text is found at `from`.
    size_t Find(const char* base, size_t from, size_t limit) const;

private:
    std::string m_text;
    bool m_match_case;
    size_t m_rare1 = 0;  // offsets of the two text bytes the vector scan filters on
    size_t m_rare2 = 0;
};

// The LF bytes in [begin, end). Reads only that range.
size_t CountLineFeeds(const char* begin, const char* end);

// For tests and the engine's own helpers: whether the plain byte-by-byte scanners replace the
// vector ones (process-wide), and whether the vector ones are in use now.
void UsePortableScanners(bool portable);
bool UseVectorScanners();

}  // namespace grepsearch
