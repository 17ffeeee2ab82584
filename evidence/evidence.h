#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evidence/outcome.h"
#include "evidence/robots_txt.h"

// What a check knows after its download. The extraction reads it and never feeds back into the verdict.
struct EvidenceInput {
    int probeStatus = 0;
    int finalStatus = 0;
    std::string finalUrl;
    std::vector<std::string> redirectChain;                    // URLs visited, in order, the requested one first
    std::vector<std::pair<std::string, std::string>> headers;  // final response headers (name, value)
    std::string body;                                          // raw body bytes as downloaded (may be capped)
    std::string ownUrl;  // the own URL the links are matched against (as typed, or as the checker got it)
    std::vector<std::string> alsoOwn;  // other URLs of the user's whose links count as own links (old domains)
    std::vector<std::string> anchors;  // the agreed anchor texts; empty: any
    long elapsedMs = 0;
    // Why the check ended, as the checker saw it; a Linked page whose own URL turns out to stand in
    // no link is refined to TextOnly.
    Outcome outcome;
};

struct LinkEvidence {
    std::string href;              // as the page writes it, character references decoded
    std::vector<std::string> rel;  // lower-case tokens, each once, in page order
    std::string anchorText;        // UTF-8, white space collapsed, long texts shortened with "…"
    std::string matched = {};      // the other own URL (EvidenceInput::alsoOwn) it points to; empty: the own URL

    bool operator==(const LinkEvidence&) const = default;
};

struct Evidence {
    int probeStatus = 0;
    int finalStatus = 0;
    std::string finalUrl;
    std::vector<std::string> redirectChain;
    long elapsedMs = 0;
    std::size_t pageSize = 0;
    std::string charset;              // what was used to decode
    std::vector<LinkEvidence> links;  // <a href>, <area href> to the own site, in page order (at most kMaxRecordedLinks)
    bool textOnly = false;            // own URL occurs in the page but in no matching link (text, comments, scripts)
    std::vector<std::string> metaRobots, metaBaiduspider, xRobotsTag;  // directive tokens, lower-case
    bool pageNofollow = false;  // any of the three forbids following (nofollow or none)
    int outboundLinks = 0;      // <a href> to other hosts than the page's own
    bool parsed = false;        // false when there was no page to parse (empty body)
    Outcome outcome;            // why the check ended; None in records from before it was kept
    std::string render;         // how a browser rendered the page (RENDER_*); empty when it did not
    bool scriptOnly = false;    // the rendered page links to the own site, the raw HTML did not
    int search = 0;             // the byte search's verdict on the page (1, -3, -1); 0 when it made none
    // Whether the counting link's anchor text is one of the agreed ones; none when none were agreed or no
    // link points to the own site.
    std::optional<bool> anchorAgreed;
    RobotsTxtEvidence robotsTxt;  // what the partner server's robots.txt says of the page; empty when not read

    bool operator==(const Evidence&) const = default;
};

// The link that decides the outcome: the first followed own link, else the first own link. `e.links` must
// not be empty.
const LinkEvidence& countingLink(const Evidence& e);
// Whether an anchor text is one of the agreed ones: white space folded (ASCII, no-break and ideographic
// spaces), ASCII letter case ignored, character references in the agreed ones decoded.
bool anchorAgrees(const LinkEvidence& link, const std::vector<std::string>& agreed);

// A page stuffed with links to the own site must not blow up the record that travels to the window.
inline constexpr std::size_t kMaxRecordedLinks = 100;

Evidence extractEvidence(const EvidenceInput& input);

// A link of a page as a browser reads it: its href resolved against the page's (or its <base href>'s) URL.
struct FoundLink {
    std::string url;  // absolute http(s), fragment dropped
    std::vector<std::string> rel;
    std::string anchorText;

    bool operator==(const FoundLink&) const = default;
};

// Every <a href> and <area href> of a page that names an http(s) URL, in page order; the body is decoded
// by its declared charset as for the evidence.
std::vector<FoundLink> linksOf(std::string_view body, const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view finalUrl);

// One JSON object on one line, UTF-8; invalid UTF-8 in any text is replaced by U+FFFD. The window reads
// it back with evidenceFromJson (list/evidence_json.h).
std::string toJson(const Evidence& e);
// The evidence as its record reads back: every text valid UTF-8 (U+FFFD for what is not), the outcome
// as its code names it. A check made in this process hands this over instead of its record, and its
// row holds what a checker process's record would have given.
Evidence asReadBack(Evidence e);

inline constexpr std::string_view STANDING_NORMAL = "正常";
inline constexpr std::string_view STANDING_NOFOLLOW = "nofollow";
inline constexpr std::string_view STANDING_UGC = "ugc";
inline constexpr std::string_view STANDING_SPONSORED = "sponsored";
inline constexpr std::string_view STANDING_TEXT_ONLY = "仅文本";
inline constexpr std::string_view STANDING_PAGE_NOFOLLOW = "页面禁止跟踪";
inline constexpr std::string_view STANDING_OTHER_HOST = "跳转到其他域名";
inline constexpr std::string_view STANDING_SCRIPT = "脚本生成";
inline constexpr std::string_view STANDING_ANCHOR_DIFFERS = "锚文本不符";
inline constexpr std::string_view STANDING_ROBOTS_TXT = "robots.txt 禁止";

// How a page was rendered. The first two judged the rendered HTML; with the last two the raw page's
// result stands.
inline constexpr std::string_view RENDER_SETTLED = "rendered";  // to network idle
inline constexpr std::string_view RENDER_LIMIT = "limit";       // as it stood at the time limit
inline constexpr std::string_view RENDER_NO_PAGE = "no-page";   // the page gave no HTML by the limit
inline constexpr std::string_view RENDER_FAILED = "failed";     // no page: navigation failed, crashes
// Whether the verdict was made on rendered HTML.
inline bool judgedRendered(const Evidence& e) { return e.render == RENDER_SETTLED || e.render == RENDER_LIMIT; }

// A few words on how the link stands; empty when the page gave nothing to say (no link, no mention).
std::string linkStanding(const Evidence& e);
// False when the evidence shows the link gives no credit: text only, page-level nofollow, robots.txt keeping
// a crawler off the page, or every own link carries nofollow, ugc or sponsored. Without such evidence (no page, no link found) it stays true.
bool linkCounts(const Evidence& e);
