/*
 * Checks how the evidence gathered on a page is reduced to one word for the link's standing and to
 * a yes or no on whether the link counts. Small builders make the evidence: with sets links and
 * page flags, and redirected and robots wrap such a value to add a redirect chain or a robots.txt
 * state. Each row then goes through linkStanding and linkCounts separately, because neither answer
 * follows from the other.
 */
#include <gtest/gtest.h>

#include "evidence/evidence.h"

namespace {

struct StandingRow {
    std::string name;
    Evidence evidence;
    std::string_view standing;
    bool counts;
};

// Adds one link per inner list: {{}} is a single link without rel values, while {} is no link at
// all.
Evidence with(std::vector<std::vector<std::string>> rels, bool textOnly = false, bool pageNofollow = false) {
    Evidence e;
    e.parsed = true;
    for (auto& rel : rels) e.links.push_back({"http://example.com/", std::move(rel), "x"});
    e.textOnly = textOnly;
    e.pageNofollow = pageNofollow;
    return e;
}

// The chain starts with the address asked for and ends with the one reached; an empty finalUrl
// leaves the chain's last entry to stand in for it.
Evidence redirected(std::vector<std::string> chain, std::string finalUrl, Evidence e = with({{}})) {
    e.redirectChain = std::move(chain);
    e.finalUrl = std::move(finalUrl);
    return e;
}

Evidence robots(std::string_view state, Evidence e) {
    e.robotsTxt.state = state;
    // Keeps the evidence consistent: a disallowed state comes with at least one crawler it is
    // closed to.
    if (state == ROBOTS_DISALLOWED) e.robotsTxt.disallowed = {"Baiduspider"};
    return e;
}

TEST(LinkStanding, WordsAndWhetherTheLinkCounts) {
    // Reasons rank in this order: other host, text only, robots.txt, page nofollow, then the
    // link's own rel, where nofollow precedes sponsored and sponsored precedes ugc. One followed
    // link outweighs nofollow ones beside it. A redirect to another host sets the word but does
    // not by itself stop the link from counting, and page nofollow without a link gives no word
    // yet does not count.
    const std::vector<StandingRow> rows = {
        {"followed link", with({{}}), STANDING_NORMAL, true},
        {"other rel values are still followed", with({{"noopener", "external"}}), STANDING_NORMAL, true},
        {"nofollow", with({{"nofollow"}}), STANDING_NOFOLLOW, false},
        {"ugc", with({{"ugc"}}), STANDING_UGC, false},
        {"sponsored", with({{"sponsored"}}), STANDING_SPONSORED, false},
        {"nofollow named before others on one link", with({{"ugc", "sponsored", "nofollow"}}), STANDING_NOFOLLOW,
         false},
        {"sponsored before ugc", with({{"ugc", "sponsored"}}), STANDING_SPONSORED, false},
        {"one followed link among nofollow ones", with({{"nofollow"}, {}}), STANDING_NORMAL, true},
        {"the first link speaks when none is followed", with({{"ugc"}, {"nofollow"}}), STANDING_UGC, false},
        {"text only", with({}, true), STANDING_TEXT_ONLY, false},
        {"text only beats page nofollow", with({}, true, true), STANDING_TEXT_ONLY, false},
        {"page nofollow beats a followed link", with({{}}, false, true), STANDING_PAGE_NOFOLLOW, false},
        {"nothing found says nothing", with({}), "", true},
        {"page nofollow without a link says nothing", with({}, false, true), "", false},
        {"redirect to another host", redirected({"http://partner.test/", "http://other.test/x"}, "http://other.test/x"),
         STANDING_OTHER_HOST, true},
        {"redirect elsewhere beats text only",
         redirected({"http://partner.test/", "http://other.test/"}, "http://other.test/", with({}, true)),
         STANDING_OTHER_HOST, false},
        {"redirect to https and www is the same host",
         redirected({"http://partner.test/", "https://WWW.partner.test/index.html"},
                    "https://WWW.partner.test/index.html"),
         STANDING_NORMAL, true},
        {"final URL taken from the chain when missing", redirected({"http://partner.test/", "http://other.test/"}, ""),
         STANDING_OTHER_HOST, true},
        {"robots.txt closes the page", robots(ROBOTS_DISALLOWED, with({{}})), STANDING_ROBOTS_TXT, false},
        {"robots.txt beats page nofollow", robots(ROBOTS_DISALLOWED, with({{}}, false, true)), STANDING_ROBOTS_TXT,
         false},
        {"text only beats robots.txt", robots(ROBOTS_DISALLOWED, with({}, true)), STANDING_TEXT_ONLY, false},
        {"robots.txt that closes nothing changes nothing", robots(ROBOTS_ALLOWED, with({{}})), STANDING_NORMAL, true},
        {"robots.txt that could not be read changes nothing", robots(ROBOTS_UNKNOWN, with({{"nofollow"}})),
         STANDING_NOFOLLOW, false},
        {"partner URL without scheme", redirected({"partner.test/a", "http://partner.test/b"}, "http://partner.test/b"),
         STANDING_NORMAL, true},
    };
    for (const StandingRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(linkStanding(row.evidence), row.standing);
        EXPECT_EQ(linkCounts(row.evidence), row.counts);
    }
}

}  // namespace
