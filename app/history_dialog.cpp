/*
 * Builds the dialog for one pair from a list of checks that is needed only during construction: a
 * table with one row per check in the order given, and beside it a chart that sorts its own
 * points. Table and chart each parse the stored evidence for themselves, and a check that yields
 * none still appears in both, with less detail.
 */
#include "app/history_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/history_chart.h"
#include "evidence/evidence.h"
#include "list/evidence_json.h"

namespace {

QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A point keeps its default elapsedMs of -1 when there is no evidence to read a time from; the
// chart draws it as a short bar.
std::vector<ChartPoint> chartPoints(const std::vector<CheckEntry>& checks) {
    std::vector<ChartPoint> points;
    for (const CheckEntry& check : checks) {
        ChartPoint point{check.checkedAt, checkMark(check.outcome)};
        if (const auto evidence = check.evidence.empty() ? std::nullopt : evidenceFromJson(check.evidence))
            point.elapsedMs = evidence->elapsedMs;
        points.push_back(point);
    }
    return points;
}

// The five cells follow the order of the table's headers, so a new column has to be added here, in
// the headers and in the column count. Without evidence the last three stay blank. A probe status
// of 0 is also left blank, and of several links only the first one's anchor text is shown.
QStringList cellsOf(const CheckEntry& check) {
    const QString when = QDateTime::fromSecsSinceEpoch(check.checkedAt).toLocalTime().toString("yyyy-MM-dd HH:mm");
    QStringList cells{when, utf8(check.result), QString(), QString(), QString()};
    if (const auto evidence = check.evidence.empty() ? std::nullopt : evidenceFromJson(check.evidence)) {
        cells[2] = evidence->probeStatus ? QString::number(evidence->probeStatus) : QString();
        cells[3] = utf8(linkStanding(*evidence));
        cells[4] = evidence->links.empty() ? QString() : utf8(evidence->links.front().anchorText);
    }
    return cells;
}

}  // namespace

HistoryDialog::HistoryDialog(QWidget* parent, const QString& partner, const QString& own,
                             const std::vector<CheckEntry>& checks)
    : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("检查历史"));
    setAccessibleName(QStringLiteral("检查历史"));
    auto* layout = new QVBoxLayout(this);
    // Both addresses go into a single arg() call because they may hold percent escapes: with
    // chained calls, the "%2" of a "%2F" in the first would be taken for the second placeholder.
    auto* pair = new QLabel(QStringLiteral("对方网址：%1\n我的网址：%2").arg(partner, own), this);
    pair->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(pair);
    // The chart beside the table: the same checks over time, and what each took.
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* table = new QTableWidget(static_cast<int>(checks.size()), 5, split);
    table->setObjectName(QStringLiteral("checks"));
    table->setAccessibleName(QStringLiteral("历次检查"));
    table->setHorizontalHeaderLabels({QStringLiteral("检查时间"), QStringLiteral("有效性"), QStringLiteral("状态码"),
                                      QStringLiteral("链接属性"), QStringLiteral("锚文本")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < static_cast<int>(checks.size()); ++r) {
        const QStringList cells = cellsOf(checks[r]);
        for (int c = 0; c < cells.size(); ++c) table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    if (checks.empty()) pair->setText(pair->text() + QStringLiteral("\n\n检查历史中没有这一对网址。"));
    split->addWidget(table);
    split->addWidget(new HistoryChart(chartPoints(checks), split));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected. close() then also deletes the
    // dialog, which therefore has to be allocated with new.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(1040, 400);
}
