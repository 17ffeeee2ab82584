#include "list/result_colours.h"

#include "evidence/evidence.h"
#include "evidence/judge.h"

CellColours resultColours(const UrlRow& row) {
    using namespace palette;
    if (row.result.empty()) return {};
    // The byte search and the page's links tell two stories: the row says so before anything else.
    if (row.evidence && searchDisagrees(*row.evidence)) return {kMagenta, kMagentaGround};
    // A link only scripts make counts for a visitor, not for every reader: flagged like text only.
    const bool warned = row.valid() && row.evidence && (!linkCounts(*row.evidence) || row.evidence->scriptOnly);
    if (warned) return {kAmber, kAmberGround};
    if (row.valid()) return {kGreen, std::nullopt};
    if (row.result == TEXT_NOFOLLOW) return {kOrange, std::nullopt};
    if (row.result == TEXT_RUNNING) return {kGrey, std::nullopt};
    return {kRed, std::nullopt};
}
