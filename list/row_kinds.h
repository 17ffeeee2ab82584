#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "list/url_list.h"

// What the find bar's toggles pick rows by: a row has one kind from its result (none for a result no
// toggle names) and at most one from what the history says changed.
enum class RowKind : int { Ok, Nofollow, NotFound, BadDomain, TimedOut, Unchecked, Lost, Unreachable, SearchDiffers };
inline constexpr int kRowKindCount = 9;
using RowKinds = std::uint16_t;  // a set of kinds, one bit each

constexpr RowKinds kindBit(RowKind kind) { return RowKinds(1u << static_cast<int>(kind)); }
RowKinds rowKinds(const UrlRow& row);
// "OK", "nofollow!", ..., "未检查", "丢失", "无法访问".
std::string_view rowKindLabel(RowKind kind);

// How many rows of each kind a list holds, kept row by row as results land.
class RowKindCounts {
public:
    void rebuild(const UrlList& list);
    // Row `index` changed (it must exist in the list rebuilt last); whether its kinds did.
    bool update(int index, const UrlRow& row);
    int count(RowKind kind) const { return m_counts[static_cast<int>(kind)]; }
    RowKinds kinds(int index) const { return m_kinds[index]; }
    int size() const { return static_cast<int>(m_kinds.size()); }

private:
    void add(RowKinds kinds, int by);
    std::vector<RowKinds> m_kinds;
    std::array<int, kRowKindCount> m_counts{};
};

// Rows whose byte search says otherwise than their page's links, and the line a run ends with about them.
int searchDisagreements(const UrlList& list);
std::string searchDisagreementLine(int rows);
