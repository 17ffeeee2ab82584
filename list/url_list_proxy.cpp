#include "list/url_list_proxy.h"

#include <algorithm>

#include "corelib/text.h"
#include "evidence/evidence.h"
#include "list/url_list_model.h"

namespace {

std::string lowered(const QString& text) { return text.toLower().toStdString(); }

// Numbers in a cell sort as numbers: "9" before "10".
std::int64_t leadingNumber(const std::string& text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Results sort by what they say, in the order of the find bar's toggles; the unchecked last.
std::int64_t resultRank(const UrlRow& row) {
    const RowKinds kinds = rowKinds(row);
    for (int k = 0; k < kRowKindCount; ++k)
        if (kinds & (1u << k)) return row.result.empty() ? k + 1 : k;
    return kRowKindCount;
}

std::int64_t failingChecks(const UrlRow& row) {
    std::int64_t failing = 0;
    for (const RecentCheck& check : row.recent) failing += check.mark != CheckMark::Linked;
    return failing;
}

}  // namespace

UrlListProxy::UrlListProxy(UrlListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_list(source->list()) {
    // Connected before the base class connects its own handlers: the keys are fresh when it filters.
    connect(source, &QAbstractItemModel::modelReset, this, &UrlListProxy::rebuild);
    connect(source, &QAbstractItemModel::layoutChanged, this, &UrlListProxy::rebuild);
    connect(source, &QAbstractItemModel::rowsInserted, this, &UrlListProxy::rebuild);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &UrlListProxy::rebuild);
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                refresh(topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column());
            });
    setDynamicSortFilter(true);
    setSourceModel(source);
    rebuild();
}

void UrlListProxy::rebuild() {
    m_counts.rebuild(m_list);
    m_searchKeys.resize(m_list.rows.size());
    m_sortKeys.resize(m_list.rows.size());
    for (int row = 0; row < m_list.size(); ++row) {
        m_searchKeys[row] = searchKey(row);
        if (sortColumn() >= 0) m_sortKeys[row] = sortKey(row, sortColumn());
    }
    rankRows(sortColumn());
    emit countsChanged();
}

void UrlListProxy::refresh(int first, int last, int firstColumn, int lastColumn) {
    if (last >= m_counts.size() || first < 0) return rebuild();
    const auto touches = [&](int column) { return firstColumn <= column && column <= lastColumn; };
    const bool search = touches(COL_PARTNER) || touches(COL_OWN) || touches(COL_ANCHOR);
    const bool kinds = touches(COL_RESULT) || touches(COL_CHANGE);
    const bool sort = sortColumn() >= 0 && touches(sortColumn());
    bool counted = false;
    for (int row = first; row <= last; ++row) {
        if (search) m_searchKeys[row] = searchKey(row);
        if (kinds) counted |= m_counts.update(row, m_list.rows[row]);
        if (sort) m_sortKeys[row] = sortKey(row, sortColumn());
    }
    // A changed row no longer has its place among the ranks; it is placed by its key, and the
    // others compare by key too until the next sort.
    if (sort) m_rank.clear();
    if (counted) emit countsChanged();
}

std::string UrlListProxy::searchKey(int row) const {
    const UrlRow& r = m_list.rows[row];
    QString key = UrlListModel::decodeCell(r.partner) + QChar(0x1f) + UrlListModel::decodeCell(r.own);
    if (r.evidence && !r.evidence->links.empty())
        key += QChar(0x1f) + QString::fromStdString(r.evidence->links.front().anchorText);
    return lowered(key);
}

UrlListProxy::SortKey UrlListProxy::sortKey(int row, int column) const {
    const UrlRow& r = m_list.rows[row];
    const Evidence* e = r.evidence.get();
    switch (column) {
        case COL_NUMBER:
            return {leadingNumber(r.number), r.number};
        case COL_PARTNER:
        case COL_OWN:
            return {0, lowerAscii(r.cell(column))};
        case COL_RESULT:
            return {resultRank(r), r.result};
        case COL_STATUS:
            return {e ? e->probeStatus : -1, {}};
        case COL_ELAPSED:
            return {e ? e->elapsedMs : -1, {}};
        case COL_RECENT:
            return {r.recent.empty() ? -1 : failingChecks(r), {}};
        default:
            // The other columns sort by the text they show.
            return {0, sourceModel()->index(row, column).data().toString().toLower().toStdString()};
    }
}

void UrlListProxy::sort(int column, Qt::SortOrder order) {
    // The keys are made before the base class sorts: it reads them through lessThan.
    m_sortKeys.assign(m_list.rows.size(), {});
    if (column >= 0)
        for (int row = 0; row < m_list.size(); ++row) m_sortKeys[row] = sortKey(row, column);
    rankRows(column);
    QSortFilterProxyModel::sort(column, order);
}

void UrlListProxy::rankRows(int column) {
    m_rank.clear();
    if (column < 0) return;
    std::vector<int> order(m_sortKeys.size());
    for (int row = 0; row < int(order.size()); ++row) order[row] = row;
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        const SortKey& x = m_sortKeys[a];
        const SortKey& y = m_sortKeys[b];
        if (x.number != y.number) return x.number < y.number;
        if (x.text != y.text) return x.text < y.text;
        return a < b;
    });
    m_rank.resize(order.size());
    for (int place = 0; place < int(order.size()); ++place) m_rank[order[place]] = place;
}

bool UrlListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Rows ranked at the sort are compared by rank; a row that changed since, by its key.
    if (!m_rank.empty()) return m_rank[left.row()] < m_rank[right.row()];
    const SortKey& a = m_sortKeys[left.row()];
    const SortKey& b = m_sortKeys[right.row()];
    if (a.number != b.number) return a.number < b.number;
    if (a.text != b.text) return a.text < b.text;
    return left.row() < right.row();
}

bool UrlListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (sourceRow >= m_counts.size()) return true;
    if (m_shown && !(m_counts.kinds(sourceRow) & m_shown)) return false;
    return m_needle.empty() || m_searchKeys[sourceRow].find(m_needle) != std::string::npos;
}

void UrlListProxy::setSearchText(const QString& text) {
    std::string needle = lowered(text);
    if (needle == m_needle) return;
    m_needle = std::move(needle);
    refilter();
}

void UrlListProxy::setShownKinds(RowKinds kinds) {
    if (kinds == m_shown) return;
    m_shown = kinds;
    refilter();
}

void UrlListProxy::refilter() {
    // The base class's own filter change removes and inserts every run of rows that changed, which
    // costs more the more scattered they are; a new filter over many rows is laid out afresh.
    if (m_rank.empty()) rankRows(sortColumn());
    invalidate();
}

int UrlListProxy::sourceRow(int viewRow) const { return mapToSource(index(viewRow, 0)).row(); }
