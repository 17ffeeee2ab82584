#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <string>

#include "list/url_list.h"

// Shows a UrlList to a table view: left-aligned text columns in the list's order, not editable (a
// UrlListProxy sorts and filters them for the view).
// The list is changed by plain functions; the owner then calls resetAll() once per whole-list
// operation, or rowChanged() when one row's result was written.
// Evidence columns shown after the list's own four.
enum : int {
    COL_STATUS = 4,
    COL_STANDING = 5,
    COL_ANCHOR = 6,
    COL_ELAPSED = 7,
    COL_LAST_CHECK = 8,  // from the check history
    COL_CHANGE = 9,
    COL_RECENT = 10,  // the pair's latest checks as a strip of marks, painted by a delegate
    MODEL_COLUMN_COUNT = 11
};

// The row's recent checks (std::vector<RecentCheck>, oldest first) for the "近期" column's painter.
inline constexpr int RecentChecksRole = Qt::UserRole + 1;
Q_DECLARE_METATYPE(std::vector<RecentCheck>)

class UrlListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit UrlListModel(UrlList& list, QObject* parent = nullptr);

    // Without the base class's virtual bounds checks: sorting asks for two indexes per comparison.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const UrlList& list() const { return m_list; }
    void resetAll();
    void rowChanged(int row);
    void columnChanged(int column);

    // A cell's bytes as text: UTF-8 when they are valid UTF-8, else GB18030 (lists from a Chinese Windows).
    static QString decodeCell(const std::string& bytes);
    // The result cell's colour for Qt::ForegroundRole or Qt::BackgroundRole; nothing where the view's
    // own stays. The report's workbook colours its result cells by the same rule.
    static QVariant resultColour(const UrlRow& row, int role);
    // The colour of a recent check's mark: the result column's colour for the same finding.
    static QColor markColour(CheckMark mark);
    // "2026-11-16 08:00 无法访问 (连接被拒)": one mark's tooltip, in local time.
    static QString markText(const RecentCheck& check);

private:
    UrlList& m_list;
};
