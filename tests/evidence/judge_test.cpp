/*
 * Checks how a hand-built evidence record is turned into an outcome, a verdict code and note
 * texts, with no HTML parsed on the way. The cases vary the links, the text-only flag and the
 * search code, then compare what judgedOutcome reads from them with whether searchDisagrees sees a
 * conflict. The last test stores the judged outcome in the record before asking for its texts.
 */
#include "evidence/judge.h"

#include <gtest/gtest.h>

namespace {

LinkEvidence ownLink(std::vector<std::string> rel) { return {"http://example.com/", std::move(rel), "x"}; }

// The stored outcome starts as Missing, so a row expecting Linked, Nofollow or TextOnly passes
// only if judgedOutcome works it out from the links and the flag instead of handing the stored
// value back.
Evidence readPage(std::vector<LinkEvidence> links, bool textOnly, int search) {
    Evidence e;
    e.parsed = true;
    e.finalStatus = 200;
    e.links = std::move(links);
    e.textOnly = textOnly;
    e.search = search;
    e.outcome = {OutcomeKind::Missing};
    return e;
}

TEST(JudgedOutcome, TheLinksDecideForAReadPage) {
    struct Row {
        const char* name;
        Evidence evidence;
        OutcomeKind expected;
        bool disagrees;
    };
    // The search codes match those of verdictOfJudgement, plus 0 for no verdict. In the third row
    // one plain link makes the page Linked, code 1, while the search said -3, so the two disagree.
    const Row rows[] = {
        {"a followed link", readPage({ownLink({})}, false, 1), OutcomeKind::Linked, false},
        {"ugc and sponsored are links of their kind", readPage({ownLink({"ugc", "sponsored"})}, false, 1),
         OutcomeKind::Linked, false},
        {"one followed link among nofollow ones", readPage({ownLink({"nofollow"}), ownLink({})}, false, -3),
         OutcomeKind::Linked, true},
        {"every link nofollow", readPage({ownLink({"nofollow"}), ownLink({"nofollow", "ugc"})}, false, -3),
         OutcomeKind::Nofollow, false},
        {"the search missed a link", readPage({ownLink({})}, false, -1), OutcomeKind::Linked, true},
        {"only text", readPage({}, true, 1), OutcomeKind::TextOnly, true},
        {"nothing", readPage({}, false, -1), OutcomeKind::Missing, false},
        {"a nofollow hit on a page without a link", readPage({}, false, -3), OutcomeKind::Missing, true},
        {"no verdict kept: nothing to disagree with", readPage({ownLink({})}, false, 0), OutcomeKind::Linked, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(judgedOutcome(row.evidence).kind, row.expected);
        EXPECT_EQ(searchDisagrees(row.evidence), row.disagrees);
    }
}

TEST(JudgedOutcome, APageNotReadOrNotParsedKeepsTheCheckersOutcome) {
    // The page has a followed link and counts as parsed, yet the stored refusal must win over the
    // links.
    Evidence refused = readPage({ownLink({})}, false, 1);
    refused.outcome = {OutcomeKind::Refused};
    EXPECT_EQ(judgedOutcome(refused).kind, OutcomeKind::Refused);
    EXPECT_FALSE(searchDisagrees(refused));

    Evidence unparsed = readPage({}, false, 1);
    unparsed.parsed = false;
    unparsed.outcome = {OutcomeKind::Linked};
    EXPECT_EQ(judgedOutcome(unparsed).kind, OutcomeKind::Linked);
    EXPECT_FALSE(searchDisagrees(unparsed));
}

TEST(JudgedOutcome, VerdictCodesAndNotes) {
    EXPECT_EQ(verdictOfJudgement(OutcomeKind::Linked), 1);
    EXPECT_EQ(verdictOfJudgement(OutcomeKind::Nofollow), -3);
    EXPECT_EQ(verdictOfJudgement(OutcomeKind::TextOnly), -1);
    EXPECT_EQ(verdictOfJudgement(OutcomeKind::Missing), -1);

    Evidence e = readPage({{"http://blog.example.com", {}, "blog"}}, false, -1);
    e.outcome = judgedOutcome(e);
    EXPECT_EQ(outcomeNote(e), "有链接 (原文搜索未命中)");
    EXPECT_EQ(disagreementText(e, "blog.example.com/"),
              "原文搜索 “blog.example.com/”: 未命中; 页面链接 http://blog.example.com: 有链接");
    // Code 1 now matches the verdict for Linked, so the remark about the search miss must vanish.
    e.search = 1;
    EXPECT_EQ(outcomeNote(e), "有链接");
}

}  // namespace
