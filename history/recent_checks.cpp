/*
 * Reduces check outcomes to marks, and marks to words and a one-line tally. recentSummary counts
 * the marks already stored in the checks and takes its words from checkMarkWord. The numeric order
 * of CheckMark serves both as the index of the tally and as the order of the text.
 */
#include "history/recent_checks.h"

#include <array>

CheckMark checkMark(Outcome outcome) {
    // Whether the page was read is the one rule's; a check whose outcome is not known counts as not read,
    // as it does for the pair's standing.
    if (!pageWasRead(outcome))
        return outcome.kind == OutcomeKind::Blocked ? CheckMark::Blocked : CheckMark::Unreachable;
    switch (outcome.kind) {
        case OutcomeKind::Linked:
            return CheckMark::Linked;
        case OutcomeKind::Nofollow:
            return CheckMark::Nofollow;
        case OutcomeKind::TextOnly:
            return CheckMark::TextOnly;
        default:
            return CheckMark::Missing;
    }
}

std::string_view checkMarkWord(CheckMark mark) {
    switch (mark) {
        case CheckMark::Linked: return "有效";
        case CheckMark::Nofollow: return "nofollow";
        case CheckMark::TextOnly: return "仅文本";
        case CheckMark::Missing: return "无链接";
        case CheckMark::Unreachable: return "无法访问";
        case CheckMark::Blocked: return "被拦截";
    }
    // Reached just by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new mark lacks a word.
    return {};
}

std::string recentSummary(const std::vector<RecentCheck>& checks) {
    if (checks.empty()) return {};
    std::array<int, kCheckMarkCount> counts{};
    // The mark is the index: a new enumerator needs kCheckMarkCount raised too, or this writes
    // past the array.
    for (const RecentCheck& check : checks) ++counts[static_cast<int>(check.mark)];
    std::string text = "近 " + std::to_string(checks.size()) + " 次:";
    const char* separator = " ";
    for (int m = 0; m < kCheckMarkCount; ++m) {
        if (counts[m] == 0) continue;
        text += separator + std::to_string(counts[m]) + " 次" + std::string(checkMarkWord(CheckMark(m)));
        separator = ", ";
    }
    return text;
}
