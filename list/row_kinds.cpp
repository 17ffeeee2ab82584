/*
 * Sorts rows into the kinds that can be filtered on and keeps a running tally of them. rowKinds
 * turns a row's result, evidence and change into a bit set. RowKindCounts stores that set per row,
 * so an update can take the old bits out of the totals before it adds the new ones. rebuild has to
 * run on the list before update is given an index, because the index is not checked.
 */
#include "list/row_kinds.h"

#include "evidence/judge.h"
#include "history/change.h"

RowKinds rowKinds(const UrlRow& row) {
    RowKinds kinds = 0;
    if (row.result.empty() || row.result == TEXT_RUNNING)
        kinds |= kindBit(RowKind::Unchecked);
    else if (row.result == TEXT_OK)
        kinds |= kindBit(RowKind::Ok);
    else if (row.result == TEXT_NOFOLLOW)
        kinds |= kindBit(RowKind::Nofollow);
    else if (row.result == TEXT_NOT_FOUND)
        kinds |= kindBit(RowKind::NotFound);
    else if (row.result == TEXT_BAD_DOMAIN)
        kinds |= kindBit(RowKind::BadDomain);
    else if (row.result == TEXT_UNREACHABLE)
        kinds |= kindBit(RowKind::TimedOut);
    // Stands outside both chains, so it adds to whatever they set: a "nofollow!" row whose search
    // disagrees gets bits 1 and 8, which is 0x102.
    if (row.evidence && searchDisagrees(*row.evidence)) kinds |= kindBit(RowKind::SearchDiffers);
    // Lost must match the whole text; Unreachable matches by its beginning, so a change text that
    // goes on after the label still counts.
    if (row.change == changeText(Change::Lost))
        kinds |= kindBit(RowKind::Lost);
    else if (row.change.starts_with(changeText(Change::Unreachable)))
        kinds |= kindBit(RowKind::Unreachable);
    return kinds;
}

std::string_view rowKindLabel(RowKind kind) {
    switch (kind) {
        case RowKind::Ok: return TEXT_OK;
        case RowKind::Nofollow: return TEXT_NOFOLLOW;
        case RowKind::NotFound: return TEXT_NOT_FOUND;
        case RowKind::BadDomain: return TEXT_BAD_DOMAIN;
        case RowKind::TimedOut: return TEXT_UNREACHABLE;
        case RowKind::Unchecked: return "未检查";
        case RowKind::Lost: return changeText(Change::Lost);
        case RowKind::Unreachable: return changeText(Change::Unreachable);
        case RowKind::SearchDiffers: return "原文不一致";
    }
    // Reached for a value outside the enum; the switch has no default, so compilers can warn when
    // a new kind lacks a label.
    return {};
}

// `by` is 1 to count a row in and -1 to count it out; a row with several bits moves several
// totals, so the totals can sum to more than the rows.
void RowKindCounts::add(RowKinds kinds, int by) {
    for (int k = 0; k < kRowKindCount; ++k)
        if (kinds & (1u << k)) m_counts[k] += by;
}

void RowKindCounts::rebuild(const UrlList& list) {
    m_counts.fill(0);
    m_kinds.resize(list.rows.size());
    for (std::size_t i = 0; i < list.rows.size(); ++i) add(m_kinds[i] = rowKinds(list.rows[i]), 1);
}

bool RowKindCounts::update(int index, const UrlRow& row) {
    const RowKinds now = rowKinds(row);
    // m_kinds still holds what was counted for this row, so unchanged kinds leave the totals alone
    // and changed ones are subtracted exactly as they were added.
    if (now == m_kinds[index]) return false;
    add(m_kinds[index], -1);
    add(m_kinds[index] = now, 1);
    return true;
}

int searchDisagreements(const UrlList& list) {
    int rows = 0;
    for (const UrlRow& row : list.rows) rows += row.evidence && searchDisagrees(*row.evidence);
    return rows;
}

std::string searchDisagreementLine(int rows) { return std::to_string(rows) + " 行的原文搜索与页面链接不一致"; }
