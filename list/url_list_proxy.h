#pragma once

#include <QSortFilterProxyModel>
#include <string>
#include <vector>

#include "list/row_kinds.h"

class UrlListModel;

// The list as the view shows it: sorted by any column and filtered by a text and by row kinds, while
// the rows themselves never move (results, exports and cleaning keep to the list's order). What it
// filters and sorts by is kept per source row and refreshed only for the rows that change, so a result
// costs one row's work; the kind counts are over the whole list, whatever is shown.
class UrlListProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit UrlListProxy(UrlListModel* source, QObject* parent = nullptr);

    // Rows whose partner URL, own URL or anchor text holds `text`, in any case; empty: every row.
    void setSearchText(const QString& text);
    // Rows of any of these kinds; none: rows of every kind.
    void setShownKinds(RowKinds kinds);
    RowKinds shownKinds() const { return m_shown; }
    int count(RowKind kind) const { return m_counts.count(kind); }
    int sourceRow(int viewRow) const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The kind counts may have changed.
    void countsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct SortKey {
        std::int64_t number = 0;
        std::string text;
        bool operator<(const SortKey&) const = default;
    };
    void rebuild();
    void refresh(int first, int last, int firstColumn, int lastColumn);
    void rankRows(int column);
    void refilter();
    SortKey sortKey(int row, int column) const;
    std::string searchKey(int row) const;

    const UrlList& m_list;
    RowKindCounts m_counts;
    std::vector<std::string> m_searchKeys;  // partner, own and anchor text, lower-cased, per source row
    std::vector<SortKey> m_sortKeys;        // for the sort column, per source row
    // Each row's place in that order, sorted here at once: the base class's comparisons then
    // compare two integers.
    std::vector<int> m_rank;
    std::string m_needle;
    RowKinds m_shown = 0;
};
