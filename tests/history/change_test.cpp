// The one rule for how a check moves a pair: only a read page can lose or regain a link.
#include "history/change.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// BLOCKED carries the HTTP status as its second value. UNKNOWN is an Outcome with its default
// members, and the table expects it to count as a failed check, as a refusal does.
constexpr Outcome LINKED{OutcomeKind::Linked}, TEXT_ONLY{OutcomeKind::TextOnly}, NOFOLLOW{OutcomeKind::Nofollow},
    MISSING{OutcomeKind::Missing}, REFUSED{OutcomeKind::Refused}, TIMEOUT{OutcomeKind::TimedOut},
    BLOCKED{OutcomeKind::Blocked, 429}, UNKNOWN{};

// changes must be as long as checks, because the test reads both with the same index. checks must
// not be empty, or there would be no standing to look at afterwards.
struct Case {
    const char* name;
    std::vector<Outcome> checks;
    std::vector<Change> changes;       // one per check
    // Counts failures in a row, so a read page sets it back: LINKED, REFUSED, LINKED ends at 0,
    // while LINKED, REFUSED, TIMEOUT ends at 2.
    std::int64_t failures;             // after the last check
    // The time of the read that showed the link gone, not of a failure before it: LINKED, REFUSED,
    // MISSING gives 3. A later failure keeps the value, so LINKED, MISSING, REFUSED gives 2.
    std::optional<std::int64_t> lost;  // lostSince after the last check (checks are at 1, 2, 3, ...)
};

// A first check that reads the page is New with or without the link, and a pair that starts as
// MISSING has no lostSince, as there was no link to lose. A first read after REFUSED gives None,
// because the pair already has a standing by then.
const Case kCases[] = {
    {"first check reads the link", {LINKED}, {Change::New}, 0, std::nullopt},
    {"first check without the link", {MISSING}, {Change::New}, 0, std::nullopt},
    {"first check cannot read the page", {REFUSED}, {Change::Unreachable}, 1, std::nullopt},
    {"link gone from a read page", {LINKED, MISSING}, {Change::New, Change::Lost}, 0, 2},
    {"link newly nofollow", {LINKED, NOFOLLOW}, {Change::New, Change::Lost}, 0, 2},
    // A page whose own URL stands in no link holds no link to lose.
    {"link turned into text is lost", {LINKED, TEXT_ONLY}, {Change::New, Change::Lost}, 0, 2},
    {"text only to missing", {TEXT_ONLY, MISSING}, {Change::New, Change::None}, 0, std::nullopt},
    {"text only to linked is regained", {TEXT_ONLY, LINKED}, {Change::New, Change::Regained}, 0, std::nullopt},
    {"server down after OK is not lost",
     {LINKED, REFUSED, TIMEOUT},
     {Change::New, Change::Unreachable, Change::Unreachable},
     2,
     std::nullopt},
    {"blocked and unknown are unreachable",
     {LINKED, BLOCKED, UNKNOWN},
     {Change::New, Change::Unreachable, Change::Unreachable},
     2,
     std::nullopt},
    {"back after a failure with the link: nothing changed",
     {LINKED, REFUSED, LINKED},
     {Change::New, Change::Unreachable, Change::None},
     0,
     std::nullopt},
    {"back after a failure without the link: lost",
     {LINKED, REFUSED, MISSING},
     {Change::New, Change::Unreachable, Change::Lost},
     0,
     3},
    {"lost stays lost through a failure",
     {LINKED, MISSING, REFUSED},
     {Change::New, Change::Lost, Change::Unreachable},
     1,
     2},
    {"regained", {MISSING, LINKED}, {Change::New, Change::Regained}, 0, std::nullopt},
    {"nofollow to followed is regained", {NOFOLLOW, LINKED}, {Change::New, Change::Regained}, 0, std::nullopt},
    {"missing again", {MISSING, MISSING}, {Change::New, Change::None}, 0, std::nullopt},
    {"first read after failures only", {REFUSED, MISSING}, {Change::Unreachable, Change::None}, 0, std::nullopt},
};

TEST(ChangeRule, EachCheckMovesThePairAsItsOutcomeSays) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Empty before the first check, which is how advance learns that the pair has no past. The
        // standing it returns goes into the next call.
        std::optional<PairStanding> standing;
        for (std::size_t i = 0; i < c.checks.size(); ++i) {
            const Step step = advance(standing, c.checks[i], static_cast<std::int64_t>(i + 1));
            EXPECT_EQ(step.change, c.changes[i]) << "check " << i + 1;
            standing = step.standing;
        }
        EXPECT_EQ(standing->checks, static_cast<std::int64_t>(c.checks.size()));
        EXPECT_EQ(standing->failures, c.failures);
        EXPECT_EQ(standing->lostSince, c.lost);
    }
}

TEST(ChangeRule, Texts) {
    EXPECT_EQ(changeText(Change::New), "新增");
    EXPECT_EQ(changeText(Change::Lost), "丢失");
    EXPECT_EQ(changeText(Change::Regained), "恢复");
    EXPECT_EQ(changeText(Change::Unreachable), "无法访问");
    EXPECT_EQ(changeText(Change::None), "");
}

}  // namespace
