#include "monitor/window/rate_chart.h"

#include <QMouseEvent>
#include <QPainter>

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

QSize CRateChart::sizeHint() const { return QSize(monitor::RateBuckets::kSeconds, 40); }

void CRateChart::SetBuckets(std::vector<monitor::RateBucket> buckets, uint64_t peak) {
    m_buckets = std::move(buckets);
    m_peak = peak > 0 ? peak : 1;
    update();
}

int CRateChart::BucketAt(int x) const {
    if (m_buckets.empty() || x < 0 || x >= width()) return -1;
    return static_cast<int>(static_cast<int64_t>(x) * static_cast<int64_t>(m_buckets.size()) /
                            width());
}

void CRateChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_buckets.empty()) return;
    const double bar = static_cast<double>(width()) / static_cast<double>(m_buckets.size());
    const double scale = static_cast<double>(height() - 2) / static_cast<double>(m_peak);
    const QColor lines = palette().highlight().color();
    const QColor warnings = Rgb(monitor::kWarningColour);
    const QColor errors = Rgb(monitor::kErrorColour);
    for (size_t i = 0; i < m_buckets.size(); ++i) {
        const monitor::RateBucket& b = m_buckets[i];
        if (b.lines == 0 && b.errors == 0 && b.warnings == 0) continue;
        const double x = static_cast<double>(i) * bar;
        const double w = std::max(1.0, bar);
        // Levels are counted as lines reach the page, which may lag the count by a second.
        const uint64_t total = std::max(b.lines, b.errors + b.warnings);
        double bottom = height() - 1;
        auto stack = [&](uint64_t count, const QColor& colour) {
            if (count == 0) return;
            const double h = std::max(1.0, static_cast<double>(count) * scale);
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
    if (index >= 0) emit bucketClicked(m_buckets[static_cast<size_t>(index)]);
}
