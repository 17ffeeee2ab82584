// The evidence a partner page gives, and its record's trip through JSON.
#include <algorithm>

#include "evidence/evidence.h"
#include "list/evidence_json.h"
#include "evidence/extract_internal.h"
#include "corelib/text.h"
#include "fuzz/evidence_input.h"

namespace {

void checkLink(const LinkEvidence& link) {
    require(isValidUtf8(link.href) && isValidUtf8(link.anchorText));
    // The bound adds the three UTF-8 bytes of one ellipsis to the cap, so a text cut at the cap
    // and then marked still passes.
    require(link.anchorText.size() <= kMaxAnchorTextBytes + std::string_view("…").size());
    // White space collapsed: single blanks between words only.
    require(link.anchorText.find_first_of("\t\n\r\f") == std::string::npos);
    require(link.anchorText.find("  ") == std::string::npos && !link.anchorText.starts_with(' '));
    for (std::size_t i = 0; i < link.rel.size(); ++i) {
        const std::string& token = link.rel[i];
        require(!token.empty() && token == lowerAscii(token));
        require(std::none_of(token.begin(), token.end(), isHtmlSpace));
        // Comparing a token with those after it is enough to catch any repeat, and `i + 1` reaches
        // at most the end of the list.
        require(std::find(link.rel.begin() + static_cast<std::ptrdiff_t>(i) + 1, link.rel.end(), token) ==
                link.rel.end());
    }
}

// `textsValid` says whether the record's texts can survive JSON unchanged. Without it the record
// need only come back as asReadBack describes, and a second writing may differ from the first.
void checkRecord(const Evidence& e, bool textsValid) {
    const std::string json = toJson(e);
    require(json.find('\n') == std::string::npos);
    const std::optional<Evidence> back = evidenceFromJson(json);
    require(back.has_value());
    // What the engine hands over in this process is what a checker process's record gives.
    require(*back == asReadBack(e));
    if (textsValid) require(*back == e);
    require(toJson(*back) == json || !textsValid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EvidenceInput input = evidenceInputOf(bytesOf(data, size));
    // Both statuses are overwritten after the input is built, so the checks below hold for a page
    // that was served normally.
    input.probeStatus = 200;
    input.finalStatus = 200;

    const Evidence e = extractEvidence(input);
    require(e.pageSize == input.body.size());
    require(e.parsed == !input.body.empty());
    require(!e.charset.empty());
    require(e.links.size() <= kMaxRecordedLinks);
    require(!e.textOnly || e.links.empty());
    require(e.outboundLinks >= 0);
    for (const LinkEvidence& link : e.links) checkLink(link);
    if (e.links.empty() && !e.textOnly) require(linkCounts(e) == !e.pageNofollow);
    // The result is dropped: the call is made to run linkStanding on this record, where a crash
    // would be the finding.
    linkStanding(e);

    // Only the final URL's bytes decide how strict the round trip is. Invalid UTF-8 in any other
    // text would therefore fail the exact comparison.
    checkRecord(e, isValidUtf8(input.finalUrl));
    return 0;
}
