/*
 * Draws a pair's checks as bars on a time axis and puts the same facts into words for the tooltip
 * and accessible description. The constructor sorts its own copy of the points once. Painting
 * relies on that order, taking the first and last point as the ends of the axis, while describe()
 * accepts points in any order.
 */
#include "app/history_chart.h"

#include <QDateTime>
#include <QPainter>
#include <algorithm>

#include "list/url_list_model.h"

namespace {

QString day(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// Starts from 0, so unrecorded times (-1) never win and a set with no recorded time gives 0.
// describe() then leaves the longest time out, and paintEvent() raises it to 1 so it can divide by
// it.
long longest(const std::vector<ChartPoint>& points) {
    long most = 0;
    for (const ChartPoint& p : points) most = std::max(most, p.elapsedMs);
    return most;
}

}  // namespace

HistoryChart::HistoryChart(std::vector<ChartPoint> points, QWidget* parent)
    : QWidget(parent), m_points(std::move(points)) {
    std::sort(m_points.begin(), m_points.end(),
              [](const ChartPoint& a, const ChartPoint& b) { return a.checkedAt < b.checkedAt; });
    setObjectName(QStringLiteral("historyChart"));
    setAccessibleName(QStringLiteral("检查图表"));
    setAccessibleDescription(describe(m_points));
    setToolTip(accessibleDescription());
    setFocusPolicy(Qt::TabFocus);
}

QSize HistoryChart::sizeHint() const { return {360, 240}; }
QSize HistoryChart::minimumSizeHint() const { return {200, 120}; }

QString HistoryChart::describe(const std::vector<ChartPoint>& points) {
    if (points.empty()) return QStringLiteral("没有检查");
    std::vector<RecentCheck> marks;
    for (const ChartPoint& p : points) marks.push_back({p.checkedAt, {}, p.mark});
    const std::string summary = recentSummary(marks);
    // The summary's "近 N 次:" head is said differently here.
    const QString counts = QString::fromStdString(summary.substr(summary.find(':') + 1)).trimmed();
    auto [first, last] = std::minmax_element(points.begin(), points.end(), [](const ChartPoint& a, const ChartPoint& b) {
        return a.checkedAt < b.checkedAt;
    });
    QString text = QStringLiteral("%1 次检查，%2 至 %3：%4")
                       .arg(points.size())
                       .arg(day(first->checkedAt), day(last->checkedAt), counts);
    if (const long most = longest(points); most > 0) text += QStringLiteral("；最长耗时 %1 ms").arg(most);
    return text;
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics metrics = fontMetrics();
    const int textHeight = metrics.height();
    const long most = std::max(1L, longest(m_points));
    const QString top = QStringLiteral("%1 ms").arg(most);
    const QRect plot = rect().adjusted(metrics.horizontalAdvance(top) + 8, textHeight / 2 + 4, -8, -(textHeight + 8));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, plot.top() - textHeight / 2, plot.left() - 4, textHeight), Qt::AlignRight, top);
    painter.drawText(QRect(0, plot.bottom() - textHeight / 2, plot.left() - 4, textHeight), Qt::AlignRight,
                     QStringLiteral("0"));
    if (m_points.empty()) return;
    const std::int64_t from = m_points.front().checkedAt;
    // At least 1, since a single check, or several in the same second, would otherwise divide by
    // zero. Such checks are drawn at the left end.
    const std::int64_t span = std::max<std::int64_t>(1, m_points.back().checkedAt - from);
    // Leaves room for gaps as wide as the bars: at a plot width of 300, 30 checks give 300 / 61 =
    // 4 pixels. Many checks stop at 2 pixels and may overlap; few stop at 14.
    const int barWidth = std::clamp(plot.width() / (2 * int(m_points.size()) + 1), 2, 14);
    // Takes off the bar's width so the newest bar, at left + 1 + usable, ends inside the plot.
    const int usable = plot.width() - barWidth - 2;
    for (const ChartPoint& p : m_points) {
        const int x = plot.left() + 1 + int((p.checkedAt - from) * usable / span);
        // A check without a time still shows what it found, as a short bar.
        const int height = p.elapsedMs > 0 ? std::max(3, int(p.elapsedMs * plot.height() / most)) : 3;
        // The bar ends one pixel above plot.bottom(), so the axis line stays visible. With a
        // longest time of 1200 ms and a plot 180 high, 300 ms gives 45 pixels.
        painter.fillRect(QRect(x, plot.bottom() - height, barWidth, height), UrlListModel::markColour(p.mark));
    }
    painter.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), textHeight), Qt::AlignLeft,
                     day(m_points.front().checkedAt));
    painter.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), textHeight), Qt::AlignRight,
                     day(m_points.back().checkedAt));
}
