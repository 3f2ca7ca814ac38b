#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the user has not seen yet, per channel: the lines that reached a page while it was not
// shown (another tab was in front, or the window was hidden in the tray), and whether an
// error line is among them. Showing a page clears its count and its error mark. The tab
// captions and the tray tooltip are made from it. Window thread only.
namespace monitor {

class UnseenState {
public:
    // `channels`: the number of pages. No page is shown at first.
    explicit UnseenState(int channels);

    // `lines` lines arrived for the page of `channel`, and `errors` lines with the error level
    // (monitor::LineLevel::kError) reached it (the two may be counted apart, as the window
    // does). They count as unseen unless that page is shown.
    void Add(int channel, uint64_t lines, uint64_t errors);
    // The page in front of the user now: -1 for none (the window is hidden or minimised).
    // Clears that page's count and mark.
    void Show(int channel);
    int GetShown() const { return m_shown; }

    uint64_t GetUnseen(int channel) const;
    uint64_t GetUnseenErrors(int channel) const;
    // True while an error line is unseen on any channel (the tray shows its error icon).
    bool AnyUnseenError() const;

    // The tab caption: `caption` alone without unseen lines, "Main (1,234)" with them, and
    // "Main (1,234, 2 errors)" when error lines are among them ("1 error" for one).
    std::string Caption(std::string_view caption, int channel) const;
    // The tray tooltip: "Logvane" alone, or followed by one line per channel with unseen lines
    // ("Main: 1,234 unseen, 2 errors"), channels in order. `captions` holds each channel's.
    std::string TrayTip(const std::vector<std::string>& captions) const;

private:
    struct Channel {
        uint64_t lines = 0;
        uint64_t errors = 0;
    };
    std::vector<Channel> m_channels;
    int m_shown = -1;
};

// `value` with a comma between each group of three digits: 1234567 -> "1,234,567".
std::string GroupDigits(uint64_t value);

}  // namespace monitor
