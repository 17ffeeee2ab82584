#pragma once

#include <QStyledItemDelegate>

// Paints the "近期" column: one small mark per recent check, oldest left, in the colour of what it
// found; a tooltip on a mark names its date and outcome.
class RecentChecksDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The width of a strip of kRecentChecks marks.
    static int stripWidth();
    // The mark under x (relative to the cell's left edge) among `count` marks; -1 for none.
    static int markAt(int x, int count);
};
