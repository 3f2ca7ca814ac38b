#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "monitor/window_logic/rate_buckets.h"

// The chart of lines per second of the shown channel over the last ten minutes: one bar per
// second, errors at the bottom of each bar and warnings above them in their level colours,
// the other lines above those. Painted with QPainter from the buckets it is handed; a click
// on a bar reports that bar's bucket. Each bar is at least kMinBarPixels wide: a chart
// narrower than that per second joins neighbouring seconds to one bar (monitor::JoinSeconds),
// so that a busy second is never a sliver lost beside the border.
class CRateChart : public QWidget {
    Q_OBJECT
public:
    explicit CRateChart(QWidget* parent = nullptr);

    // The buckets to draw, oldest first (monitor::RateBuckets::Window), and the scale.
    void SetBuckets(std::vector<monitor::RateBucket> buckets, uint64_t peak);
    const std::vector<monitor::RateBucket>& Buckets() const { return m_buckets; }
    // The bars drawn: the buckets, joined as the width needs.
    const std::vector<monitor::RateBucket>& Bars() const { return m_bars; }
    // The bar under x position `x` of the widget (an index into Bars()); -1 outside.
    int BucketAt(int x) const;

    static constexpr int kMinBarPixels = 3;

    QSize sizeHint() const override;

signals:
    // The user clicked the bar of `bucket`.
    void bucketClicked(const monitor::RateBucket& bucket);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Joins the buckets to bars for the current width.
    void MakeBars();
    // Where the bars go: inside the frame.
    QRect BarArea() const;

    std::vector<monitor::RateBucket> m_buckets;
    std::vector<monitor::RateBucket> m_bars;
    uint64_t m_peak = 1;
};
