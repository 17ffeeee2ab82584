#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "history/recent_checks.h"

// One check as the chart draws it.
struct ChartPoint {
    std::int64_t checkedAt = 0;
    CheckMark mark = CheckMark::Unreachable;
    long elapsedMs = -1;  // -1: not recorded
};

// A pair's checks over time: one bar per check at its time, as high as the check took, in the colour
// of what it found. Its accessible description says the same in words.
class HistoryChart : public QWidget {
public:
    HistoryChart(std::vector<ChartPoint> points, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // "12 次检查，2026-10-01 至 2026-11-16：10 次有效, 2 次无法访问；最长耗时 1200 ms"
    static QString describe(const std::vector<ChartPoint>& points);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<ChartPoint> m_points;  // oldest first
};
