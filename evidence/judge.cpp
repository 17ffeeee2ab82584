/*
 * Derives a judgement from a record's own links, maps it to a verdict code and words any conflict
 * with the byte search. A record that was not both read and parsed keeps the outcome stored in it.
 * The comparison and its text both go through judgedOutcome, so they rest on the same judgement.
 */
#include "evidence/judge.h"

#include <algorithm>

#include "corelib/checker_protocol.h"

// With 3 own links of which 2 are nofollow the page is Linked; with 2 of 2 it is Nofollow.
// `mentioned` matters only when there are no own links.
OutcomeKind judgeOwnLinks(std::size_t ownLinks, std::size_t nofollowLinks, bool mentioned) {
    if (ownLinks > nofollowLinks) return OutcomeKind::Linked;
    if (ownLinks > 0) return OutcomeKind::Nofollow;
    return mentioned ? OutcomeKind::TextOnly : OutcomeKind::Missing;
}

bool judgeable(const Evidence& e) { return e.parsed && pageWasRead(e.outcome); }

Outcome judgedOutcome(const Evidence& e) {
    if (!judgeable(e)) return e.outcome;
    // The comparison is exact: a rel token in another letter case would count as a followed link.
    const auto nofollow = std::count_if(e.links.begin(), e.links.end(), [](const LinkEvidence& link) {
        return std::find(link.rel.begin(), link.rel.end(), "nofollow") != link.rel.end();
    });
    return {judgeOwnLinks(e.links.size(), static_cast<std::size_t>(nofollow), e.textOnly)};
}

int verdictOfJudgement(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Linked:
            return VERDICT_LINKED;
        case OutcomeKind::Nofollow:
            return VERDICT_NOFOLLOW;
        default:
            return VERDICT_NOT_FOUND;
    }
}

bool searchDisagrees(const Evidence& e) {
    // Zero means the search gave no verdict. Without the judgeable test, an unread page would fall
    // to the default code, not found, and could seem to contradict the search.
    return e.search != 0 && judgeable(e) && verdictOfJudgement(judgedOutcome(e).kind) != e.search;
}

std::string_view searchWords(int search) {
    switch (search) {
        case VERDICT_LINKED:
            return "命中";
        case VERDICT_NOFOLLOW:
            return "命中 nofollow";
        case VERDICT_NOT_FOUND:
            return "未命中";
        default:
            return {};
    }
}

std::string outcomeNote(const Evidence& e) {
    std::string note = outcomeLabel(e.outcome);
    if (searchDisagrees(e)) note += " (原文搜索" + std::string(searchWords(e.search)) + ")";
    return note;
}

std::string disagreementText(const Evidence& e, std::string_view searched) {
    std::string text = "原文搜索 “" + std::string(searched) + "”: " + std::string(searchWords(e.search)) + "; 页面";
    if (!e.links.empty()) text += "链接 " + countingLink(e).href;
    return text + ": " + outcomeLabel(judgedOutcome(e));
}

Judge judgeFromName(std::string_view name) { return name == "link" ? Judge::Link : Judge::Text; }

std::string judgeName(Judge judge) { return judge == Judge::Link ? "link" : "text"; }
