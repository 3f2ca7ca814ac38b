#include "monitor/window/rate_chart.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "monitor/window_logic/line_marker.h"

namespace {

QColor Rgb(uint32_t rgb) { return QColor::fromRgb(rgb); }

}  // namespace

CRateChart::CRateChart(QWidget* parent) : QWidget(parent) {
    setObjectName("rateChart");
    setMinimumSize(monitor::RateBuckets::kSeconds / 2, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip("Lines per second over the last 10 minutes; click a bar to go to its first line");
}

// As wide as its least: a tool bar hides a widget wider than it behind its extension button,
// and the bar gives the chart the rest of its width.
QSize CRateChart::sizeHint() const { return minimumSize(); }

void CRateChart::SetBuckets(std::vector<monitor::RateBucket> buckets, uint64_t peak) {
    m_buckets = std::move(buckets);
    m_peak = peak > 0 ? peak : 1;
    MakeBars();
    update();
}

QRect CRateChart::BarArea() const { return rect().adjusted(1, 1, -1, -1); }

void CRateChart::MakeBars() {
    const int64_t pixels = std::max(1, BarArea().width());
    const int64_t seconds = static_cast<int64_t>(m_buckets.size());
    // Seconds per bar, so that each bar has at least kMinBarPixels.
    const int64_t per_bar = std::max<int64_t>(1, (seconds * kMinBarPixels + pixels - 1) / pixels);
    m_bars = monitor::JoinSeconds(m_buckets, per_bar);
    if (per_bar > 1) {
        // The scale follows the bars: the largest bar fills the height.
        m_peak = 1;
        for (const monitor::RateBucket& bar : m_bars) m_peak = std::max(m_peak, bar.lines);
    }
}

void CRateChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    MakeBars();
}

int CRateChart::BucketAt(int x) const {
    const QRect area = BarArea();
    if (m_bars.empty() || x < area.left() || x > area.right()) return -1;
    return static_cast<int>(static_cast<int64_t>(x - area.left()) *
                            static_cast<int64_t>(m_bars.size()) / area.width());
}

void CRateChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_bars.empty()) return;
    const QRect area = BarArea();
    const double bar = static_cast<double>(area.width()) / static_cast<double>(m_bars.size());
    const double scale = static_cast<double>(area.height()) / static_cast<double>(m_peak);
    const QColor lines = palette().highlight().color();
    const QColor warnings = Rgb(monitor::kWarningColour);
    const QColor errors = Rgb(monitor::kErrorColour);
    painter.setClipRect(area);
    for (size_t i = 0; i < m_bars.size(); ++i) {
        const monitor::RateBucket& b = m_bars[i];
        if (b.lines == 0 && b.errors == 0 && b.warnings == 0) continue;
        const double x = area.left() + static_cast<double>(i) * bar;
        const double w = std::max(1.0, bar);
        // Levels are counted as lines reach the page, which may lag the count by a second.
        const uint64_t total = std::max(b.lines, b.errors + b.warnings);
        double bottom = area.bottom() + 1;
        auto stack = [&](uint64_t count, const QColor& colour) {
            if (count == 0) return;
            // Two pixels at least, so that a quiet second among busy ones is still seen.
            const double h = std::max(2.0, static_cast<double>(count) * scale);
            painter.fillRect(QRectF(x, bottom - h, w, h), colour);
            bottom -= h;
        };
        stack(b.errors, errors);
        stack(b.warnings, warnings);
        stack(total - b.errors - b.warnings, lines);
    }
}

void CRateChart::mousePressEvent(QMouseEvent* event) {
    const int index = BucketAt(static_cast<int>(event->position().x()));
    if (index >= 0) emit bucketClicked(m_bars[static_cast<size_t>(index)]);
}
