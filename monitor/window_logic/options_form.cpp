/*
 * Prepares what an options dialog offers: cleaned and sorted font names, sizes as texts, and a
 * start folder for picking a program. Fonts and sizes are both looked up through FindItemNoCase.
 */
#include "monitor/window_logic/options_form.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "utility/file_util.h"
#include "utility/string_util.h"

namespace monitor {

using UtilsLib::CStringUtil;

std::vector<std::string> FontNameList(const std::vector<std::string>& families) {
    std::vector<std::string> names;
    for (const std::string& family : families) {
        if (family.empty() || family.front() == '@') continue;
        // Only names already kept are searched, so the first spelling wins: "Noto Sans" followed
        // by "noto sans" leaves "Noto Sans".
        if (FindItemNoCase(names, family) >= 0) continue;
        names.push_back(family);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CStringUtil::CompareNoCase(a, b) < 0;
    });
    return names;
}

const std::vector<std::string>& FontSizeTexts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> sizes = [] {
        std::vector<std::string> texts;
        for (int size = 6; size <= 20; ++size) texts.push_back(CStringUtil::Format("%d", size));
        return texts;
    }();
    return sizes;
}

int FindItemNoCase(const std::vector<std::string>& items, std::string_view text) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (CStringUtil::CompareNoCase(items[i], text) == 0) return static_cast<int>(i);
    }
    return -1;
}

int FindSizeItem(int size) {
    return FindItemNoCase(FontSizeTexts(), CStringUtil::Format("%d", size));
}

std::string BrowseStartFolder(const std::string& editor) {
    if (editor.empty()) return {};
    const std::string folder = UtilsLib::GetPathFolder(editor);
    std::error_code ec;
    // A folder that cannot be examined counts as absent instead of throwing.
    return !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

}  // namespace monitor
