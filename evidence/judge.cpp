#include "evidence/judge.h"

#include <algorithm>

#include "corelib/checker_protocol.h"

OutcomeKind judgeOwnLinks(std::size_t ownLinks, std::size_t nofollowLinks, bool mentioned) {
    if (ownLinks > nofollowLinks) return OutcomeKind::Linked;
    if (ownLinks > 0) return OutcomeKind::Nofollow;
    return mentioned ? OutcomeKind::TextOnly : OutcomeKind::Missing;
}

bool judgeable(const Evidence& e) { return e.parsed && pageWasRead(e.outcome); }

Outcome judgedOutcome(const Evidence& e) {
    if (!judgeable(e)) return e.outcome;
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
    return e.search != 0 && judgeable(e) && verdictOfJudgement(judgedOutcome(e).kind) != e.search;
}
