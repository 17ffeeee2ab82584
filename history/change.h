#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "evidence/outcome.h"

// How a check moved its pair, as far as the owner of the own site cares. Only a check that read the
// page can lose or regain a link (a followed one: linkFound); one that could not read it makes the pair
// unreachable.
enum class Change { None, New, Lost, Regained, Unreachable };

// Where a pair stands after its latest check: what change detection needs from the past.
struct PairStanding {
    std::int64_t checks = 0;
    std::int64_t failures = 0;              // checks in a row at the end that could not read the page
    std::optional<bool> lastReadFound;      // whether the latest check that read the page found a followed link
    std::optional<std::int64_t> lostSince;  // when a read page last lost the link; none while it is found
};

struct Step {
    PairStanding standing;
    Change change = Change::None;
};

// The one rule: how a check with `outcome` at `when` moves a pair that stood at `before` (none for a
// pair never checked). A check whose outcome is not known counts as one that could not read the page.
Step advance(const std::optional<PairStanding>& before, Outcome outcome, std::int64_t when);

// "新增", "丢失", "恢复", "无法访问"; empty for None. The window adds the count of failed checks.
std::string_view changeText(Change change);
