#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the Options dialog decides, apart from the window layer so that it is tested without a
// display: the font and size lists and their selection, and where the program picker starts.
namespace monitor {

// The font names the Options dialog offers, from the system's font families in any order:
// names beginning with "@" are left out, a name that equals an earlier one ignoring case is
// left out, and the rest is sorted ignoring the case of A to Z.
std::vector<std::string> FontNameList(const std::vector<std::string>& families);

// The 15 size texts "6" to "20", in that order.
const std::vector<std::string>& FontSizeTexts();

// Index of the first item equal to `text` ignoring the case of A to Z; -1 when there is none.
int FindItemNoCase(const std::vector<std::string>& items, std::string_view text);

// Index of `size` in FontSizeTexts(); -1 when it is not one of them.
int FindSizeItem(int size);

// The folder the program picker starts in: the folder of `editor` when that is an existing
// folder; "" (the picker's own choice) otherwise, and for an empty editor.
std::string BrowseStartFolder(const std::string& editor);

}  // namespace monitor
