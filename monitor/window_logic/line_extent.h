#pragma once

#include <functional>
#include <string>

// How wide a page's rows are: as wide as the widest line the page shows, so that a long line can
// be scrolled to its end and a page of short lines needs no horizontal scroll bar. Widths are
// pixels, measured by the window layer's font; to keep a flood of lines cheap, a line is
// measured only when a cheap upper bound of its width says it could be wider than the widest
// so far. Qt-free.
namespace monitor {

class LineExtent {
public:
    // The exact width of a line in pixels (`measure`), and a width it cannot exceed (`bound`),
    // both in the page's font. A bound that is not one only makes the extent too narrow.
    using Width = std::function<int(const std::string& line)>;

    LineExtent(Width measure, Width bound);

    // Takes a line the page now shows. True when it is wider than every line taken before.
    bool Add(const std::string& line);
    // Forgets every line taken (the page was emptied, or shows other rows now).
    void Reset() { m_widest = 0; }
    // The width of the widest line taken since the last Reset, 0 for none.
    int Widest() const { return m_widest; }

private:
    Width m_measure;
    Width m_bound;
    int m_widest = 0;
};

// An upper bound of a line's width for LineExtent: `per_byte` pixels for every byte of its
// UTF-8 (a character never takes fewer bytes than glyph widths of the font's widest
// character; a wide character takes three or four) and `per_tab` for a tab.
int WidthBound(const std::string& line, int per_byte, int per_tab);

}  // namespace monitor
