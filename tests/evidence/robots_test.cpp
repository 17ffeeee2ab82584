/*
 * Checks how robots directives from a meta tag and from a response header become a list of
 * lower-case tokens, and whether that list forbids following links. Both add functions append to
 * the vector they are given, and forbidsFollowing then judges the vector alone, so a crawler's
 * name has to survive inside the token.
 */
#include "evidence/robots.h"

#include <gtest/gtest.h>

namespace {

struct DirectiveRow {
    std::string value;
    std::vector<std::string> tokens;
    bool forbids;
};

TEST(Robots, MetaContent) {
    // Commas and blanks both separate, yet "max-snippet: 20" stays one token because its value
    // follows a colon. Tokens are compared whole, so "nofollowing" forbids nothing.
    const std::vector<DirectiveRow> rows = {
        {"noindex, nofollow", {"noindex", "nofollow"}, true},
        {"NOINDEX,NOFOLLOW", {"noindex", "nofollow"}, true},
        {"noindex nofollow", {"noindex", "nofollow"}, true},
        {"none", {"none"}, true},
        {"index, follow", {"index", "follow"}, false},
        {"nofollowing", {"nofollowing"}, false},
        {"max-snippet: 20, nofollow, nofollow", {"max-snippet: 20", "nofollow"}, true},
        {" , ,", {}, false},
    };
    for (const DirectiveRow& row : rows) {
        SCOPED_TRACE(row.value);
        std::vector<std::string> tokens;
        addMetaDirectives(tokens, row.value);
        EXPECT_EQ(tokens, row.tokens);
        EXPECT_EQ(forbidsFollowing(tokens), row.forbids);
    }
}

TEST(Robots, HeaderValue) {
    // A crawler name holds for the rest of the value: "googlebot: noindex, nofollow" prefixes both
    // tokens. Only unnamed directives and those for baiduspider forbid here. A date after
    // unavailable_after is kept whole, blanks and colons included.
    const std::vector<DirectiveRow> rows = {
        {"nofollow", {"nofollow"}, true},
        {"noindex, NoFollow", {"noindex", "nofollow"}, true},
        {"googlebot: nofollow", {"googlebot: nofollow"}, false},
        {"googlebot: noindex, nofollow", {"googlebot: noindex", "googlebot: nofollow"}, false},
        {"BaiduSpider: none", {"baiduspider: none"}, true},
        {"baiduspider:nofollow", {"baiduspider: nofollow"}, true},
        {"unavailable_after: 25 Jun 2030 15:00:00 PST", {"unavailable_after: 25 jun 2030 15:00:00 pst"}, false},
        {"googlebot: unavailable_after: 1 Jan 2030", {"googlebot: unavailable_after: 1 jan 2030"}, false},
        {"otherbot: noindex nofollow", {"otherbot: noindex", "otherbot: nofollow"}, false},
        {"", {}, false},
    };
    for (const DirectiveRow& row : rows) {
        SCOPED_TRACE(row.value);
        std::vector<std::string> tokens;
        addHeaderDirectives(tokens, row.value);
        EXPECT_EQ(tokens, row.tokens);
        EXPECT_EQ(forbidsFollowing(tokens), row.forbids);
    }
}

TEST(Robots, HostileValueStaysSmall) {
    std::string value;
    // The tokens are all different, so deduplication cannot shrink the list; only the cap of 32,
    // shared by both calls, can.
    for (int i = 0; i < 10000; ++i) value += "token" + std::to_string(i) + ",";
    std::vector<std::string> tokens;
    addMetaDirectives(tokens, value);
    addHeaderDirectives(tokens, value);
    EXPECT_LE(tokens.size(), 32u);
    EXPECT_EQ(tokens.front(), "token0");
}

}  // namespace
