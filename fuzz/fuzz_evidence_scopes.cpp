// The condensed scan against a parse of the whole page: both must tell the same about a page, leaving out what
// condense.h lists as read differently (anchor texts of mis-nested links, page order of links the parser moves,
// <select>, SVG and MathML).
#include <algorithm>
#include <tuple>

#include "evidence/evidence.h"
#include "evidence/extract_internal.h"
#include "corelib/text.h"
#include "fuzz/evidence_input.h"

namespace {

Evidence comparable(Evidence e) {
    for (LinkEvidence& link : e.links) link.anchorText.clear();
    std::sort(e.links.begin(), e.links.end(), [](const LinkEvidence& a, const LinkEvidence& b) {
        return std::tie(a.href, a.rel) < std::tie(b.href, b.rel);
    });
    // A <meta> inside an own link is read with that link, ahead of the page's other <meta> tags: the same
    // directives, in another order.
    for (auto* directives : {&e.metaRobots, &e.metaBaiduspider}) std::sort(directives->begin(), directives->end());
    return e;
}

bool readDifferently(std::string_view body) {
    return findIgnoreCase(body, "<select") != std::string_view::npos ||
           findIgnoreCase(body, "<svg") != std::string_view::npos ||
           findIgnoreCase(body, "<math") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EvidenceInput input = evidenceInputOf(bytesOf(data, size));
    if (readDifferently(input.body)) return 0;

    const Evidence condensed = extractEvidence(input, ParseScope::Condensed);
    // Past the recorded number the two keep different links: the page's first ones against the tree's.
    if (condensed.links.size() >= kMaxRecordedLinks) return 0;
    require(comparable(condensed) == comparable(extractEvidence(input, ParseScope::WholePage)));
    return 0;
}
