#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/outcome.h"

// What one check of a pair amounts to at a glance: the marks of a row's recent-checks strip.
enum class CheckMark : std::uint8_t { Linked, Nofollow, TextOnly, Missing, Unreachable, Blocked };
inline constexpr int kCheckMarkCount = 6;
// How many of a pair's latest checks a row's strip shows.
inline constexpr std::size_t kRecentChecks = 20;

// One of a pair's recent checks, small enough to keep twenty for each of 100,000 rows.
struct RecentCheck {
    std::int64_t checkedAt = 0;
    Outcome outcome;
    CheckMark mark = CheckMark::Unreachable;

    bool operator==(const RecentCheck&) const = default;
};

// The mark of a check's outcome: a read page's by what it held, else unreachable or blocked.
CheckMark checkMark(Outcome outcome);
// "有效", "nofollow", "仅文本", "无链接", "无法访问", "被拦截".
std::string_view checkMarkWord(CheckMark mark);
// "近 20 次: 17 次有效, 3 次无法访问"; marks in order of CheckMark; empty for no checks.
std::string recentSummary(const std::vector<RecentCheck>& checks);
