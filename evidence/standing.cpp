#include <algorithm>

#include "evidence/evidence.h"
#include "evidence/html_scan.h"
#include "evidence/site_url.h"
#include "corelib/text.h"

namespace {

bool hasRel(const LinkEvidence& link, std::string_view token) {
    return std::find(link.rel.begin(), link.rel.end(), token) != link.rel.end();
}

bool isFollowed(const LinkEvidence& link) {
    return !hasRel(link, STANDING_NOFOLLOW) && !hasRel(link, STANDING_UGC) && !hasRel(link, STANDING_SPONSORED);
}

bool redirectedToOtherHost(const Evidence& e) {
    if (e.redirectChain.empty()) return false;
    const std::string& last = e.finalUrl.empty() ? e.redirectChain.back() : e.finalUrl;
    const std::string from = siteHost(e.redirectChain.front());
    const std::string to = siteHost(last);
    return !from.empty() && !to.empty() && from != to;
}

bool closedByRobotsTxt(const Evidence& e) { return e.robotsTxt.state == ROBOTS_DISALLOWED; }

}  // namespace

// Precedence, most telling first:
// 1. 跳转到其他域名: whatever the page holds, it is not the partner's own page any more.
// 2. 仅文本: there is no link at all, so page-level rules and rel values are beside the point.
// 3. robots.txt 禁止: a crawler kept off the page never sees what it holds.
// 3a. 页面禁止跟踪: page-level nofollow overrides every link on the page.
// 3b. 锚文本不符: the link is not the one agreed on.
// 4. 正常 (脚本生成 when only scripts make it) when any own link is followed (one good link is enough for the partner to keep his word);
//    otherwise the first link's rel value, nofollow before sponsored before ugc.
std::string linkStanding(const Evidence& e) {
    if (redirectedToOtherHost(e)) return std::string(STANDING_OTHER_HOST);
    if (e.textOnly) return std::string(STANDING_TEXT_ONLY);
    if (e.links.empty()) return {};
    if (closedByRobotsTxt(e)) return std::string(STANDING_ROBOTS_TXT);
    if (e.pageNofollow) return std::string(STANDING_PAGE_NOFOLLOW);
    if (e.anchorAgreed == false) return std::string(STANDING_ANCHOR_DIFFERS);
    // A link only scripts make is seen by visitors and rendering search engines, by no other reader.
    if (std::any_of(e.links.begin(), e.links.end(), isFollowed))
        return std::string(e.scriptOnly ? STANDING_SCRIPT : STANDING_NORMAL);
    // No link is followed, so the first carries at least one of the three.
    const LinkEvidence& first = e.links.front();
    if (hasRel(first, STANDING_NOFOLLOW)) return std::string(STANDING_NOFOLLOW);
    if (hasRel(first, STANDING_SPONSORED)) return std::string(STANDING_SPONSORED);
    return std::string(STANDING_UGC);
}

bool linkCounts(const Evidence& e) {
    if (e.textOnly || e.pageNofollow || e.anchorAgreed == false || closedByRobotsTxt(e)) return false;
    return e.links.empty() || std::any_of(e.links.begin(), e.links.end(), isFollowed);
}

const LinkEvidence& countingLink(const Evidence& e) {
    const auto followed = std::find_if(e.links.begin(), e.links.end(), [](const LinkEvidence& link) {
        return !hasRel(link, STANDING_NOFOLLOW);
    });
    return followed != e.links.end() ? *followed : e.links.front();
}

namespace {

// White space runs (ASCII, no-break and ideographic spaces) as one space, none at the ends, ASCII in lower case.
std::string foldedAnchor(std::string_view text) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t width = foldedSpaceWidth(text, i);
        if (width) {
            space = !out.empty();
            i += width - 1;
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(asciiLower(text[i]));
    }
    return out;
}

}  // namespace

bool anchorAgrees(const LinkEvidence& link, const std::vector<std::string>& agreed) {
    const std::string actual = foldedAnchor(link.anchorText);
    return std::any_of(agreed.begin(), agreed.end(),
                       [&](const std::string& a) { return foldedAnchor(decodeAsciiReferences(a)) == actual; });
}
