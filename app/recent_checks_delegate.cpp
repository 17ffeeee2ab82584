/*
 * Draws a cell's recent checks as a row of coloured marks and answers tooltips for single marks.
 * Painting and hit testing share the same margin and pitch constants, so the mark under the
 * pointer is the one drawn there.
 */
#include "app/recent_checks_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "list/url_list_model.h"

namespace {
constexpr int kMargin = 4;
constexpr int kMarkWidth = 6;
constexpr int kGap = 2;
constexpr int kPitch = kMarkWidth + kGap;
}  // namespace

int RecentChecksDelegate::stripWidth() { return 2 * kMargin + int(kRecentChecks) * kPitch; }

// With a margin of 4 and a pitch of 8, x from 4 to 9 is mark 0, 10 and 11 are the gap, and 12
// starts mark 1. The negative test has to come first: division rounds toward zero, so x = 3 would
// otherwise count as mark 0.
int RecentChecksDelegate::markAt(int x, int count) {
    const int offset = x - kMargin;
    if (offset < 0) return -1;
    const int mark = offset / kPitch;
    return mark < count && offset % kPitch < kMarkWidth ? mark : -1;
}

void RecentChecksDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);  // the ground and the selection
    const auto checks = index.data(RecentChecksRole).value<std::vector<RecentCheck>>();
    if (checks.empty()) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QRect cell = option.rect;
    // Leaves 4 pixels above and below, as in a cell 24 high with marks of 16, but never goes under
    // 4.
    const int height = std::max(4, cell.height() - 8);
    int x = cell.left() + kMargin;
    for (const RecentCheck& check : checks) {
        const QRect mark(x, cell.top() + (cell.height() - height) / 2, kMarkWidth, height);
        painter->fillRect(mark, UrlListModel::markColour(check.mark));
        x += kPitch;
    }
    painter->restore();
}

// Asks for the width of a full strip however few checks the row has.
QSize RecentChecksDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return {stripWidth(), base.height()};
}

bool RecentChecksDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto checks = index.data(RecentChecksRole).value<std::vector<RecentCheck>>();
    // markAt() returns -1 or an index below the count, so an empty list falls through to the
    // default tooltip and checks[mark] stays in range.
    const int mark = markAt(event->pos().x() - option.rect.left(), int(checks.size()));
    if (mark < 0) return QStyledItemDelegate::helpEvent(event, view, option, index);  // the summary
    QToolTip::showText(event->globalPos(), UrlListModel::markText(checks[mark]), view);
    return true;
}
