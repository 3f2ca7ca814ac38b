#pragma once

#include <QScrollBar>
#include <functional>
#include <vector>

#include "monitor/window_logic/row_marks.h"

// A page's vertical scroll bar with a tick beside its groove for each error, warning,
// bookmark and search hit of the page: errors and warnings in their level colours on the left
// half, bookmarks and search hits on the right half. The ticks' places come from
// monitor::RowMarks, which works them out again only after the page changed; painting only
// draws them.
class CMarkedScrollBar : public QScrollBar {
    Q_OBJECT
public:
    // The ticks for a groove of `pixels` pixels (monitor::RowMarks::ScrollMarks).
    using MarksFor = std::function<const std::vector<monitor::ScrollMark>&(int pixels)>;

    CMarkedScrollBar(MarksFor marks, QWidget* parent = nullptr);

    // The colours of the ticks (0xRRGGBB) of bookmarks and search hits; errors and warnings
    // take monitor::kErrorColour and kWarningColour.
    static constexpr uint32_t kBookmarkColour = 0x6c71c4;  // violet, apart from the selection
    static constexpr uint32_t kSearchHitColour = 0xffb000;

    // Where the ticks are drawn: the groove, in the scroll bar's coordinates.
    QRect Groove() const;
    // Without ticks the bar is a plain scroll bar that never asks for them (benchmarks measure
    // the page without them).
    void SetMarksShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MarksFor m_marks;
    bool m_shown = true;
};
