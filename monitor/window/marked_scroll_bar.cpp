/*
 * Paints a vertical scroll bar as the style draws it, then lays small coloured ticks over its
 * groove. Each paint finds the groove afresh, asks the callback given at construction for ticks
 * fitted to that height in pixels, and fills one small rectangle per tick. The ticks are not
 * stored here, so a change of marks shows at the next repaint.
 */
#include "monitor/window/marked_scroll_bar.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

#include "monitor/window_logic/line_marker.h"

CMarkedScrollBar::CMarkedScrollBar(MarksFor marks, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), m_marks(std::move(marks)) {
    setObjectName("markedScrollBar");
}

QRect CMarkedScrollBar::Groove() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
}

void CMarkedScrollBar::SetMarksShown(bool shown) {
    m_shown = shown;
    update();
}

void CMarkedScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    const QRect groove = Groove();
    // Calling an empty std::function would throw, so a bar without a callback simply has no ticks.
    if (!m_shown || groove.height() <= 0 || !m_marks) return;
    const std::vector<monitor::ScrollMark>& marks = m_marks(groove.height());
    if (marks.empty()) return;
    QPainter painter(this);
    const int half = std::max(1, groove.width() / 2);
    // Errors come first in the list and are drawn last, over any warning at the same place.
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        const monitor::ScrollMark& mark = *it;
        uint32_t colour = kSearchHitColour;
        int left = groove.left() + half;
        switch (mark.kind) {
            case monitor::MarkKind::kError:
                colour = monitor::kErrorColour;
                left = groove.left();
                break;
            case monitor::MarkKind::kWarning:
                colour = monitor::kWarningColour;
                left = groove.left();
                break;
            case monitor::MarkKind::kBookmark:
                colour = kBookmarkColour;
                break;
            case monitor::MarkKind::kSearchHit:
                break;
        }
        // The position is a fraction of the groove: 0.25 of 400 pixels gives 100 below its top,
        // and the tick fills pixels 99 and 100.
        const int y = groove.top() + static_cast<int>(mark.position * groove.height());
        // Two pixels tall, so that a single mark on a tall page is seen.
        painter.fillRect(QRect(left, std::max(groove.top(), y - 1), half, 2),
                         QColor::fromRgb(colour));
    }
}
