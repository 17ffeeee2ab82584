#include "evidence/robots_txt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One question to one file: may `agent` fetch `path`, and which pattern said so.
struct RuleRow {
    // Also becomes the test's name, so it must stay unique after its punctuation is replaced.
    const char* name;
    std::string file;
    const char* agent;
    const char* path;
    bool allowed;
    const char* rule;  // the pattern that decided; "" when none matched
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in RuleRow's
// namespace; without it a parameter would be printed as raw bytes.
void PrintTo(const RuleRow& row, std::ostream* os) { *os << row.name; }

class RobotsRuleTable : public ::testing::TestWithParam<RuleRow> {};

TEST_P(RobotsRuleTable, DecidesAsTheRfcReads) {
    const RuleRow& row = GetParam();
    // The rule comes back in canonical form, not as the file spells it: "Disallow: /%7Ejoe" is
    // reported as "/~joe".
    const RobotsDecision decision = parseRobotsTxt(row.file).decide(row.agent, row.path);
    EXPECT_EQ(decision.allowed, row.allowed);
    EXPECT_EQ(decision.rule, row.rule);
}

// These strings are copied into kRules while statics are initialised, which runs from top to
// bottom within a file, so they must stay above that table.
const std::string kStarClosed = "User-agent: *\nDisallow: /\n";
const std::string kGooglebotOpen = "User-agent: *\nDisallow: /\n\nUser-agent: Googlebot\nAllow: /\n";
const std::string kTwoAgentsOneGroup = "User-agent: Baiduspider\nUser-agent: Googlebot\nDisallow: /links\n";
// Googlebot has two groups, spelled with different case and parted by Bingbot's, so its rules are
// /a and /b together.
const std::string kMergedGroups =
    "User-agent: Googlebot\nDisallow: /a\n\nUser-agent: Bingbot\nDisallow: /\n\nUser-agent: googlebot\nDisallow: /b\n";
// A zero byte inside: the file is more than its C string.
constexpr char kNoisyBytes[] =
    "# the shop's robots\nUSER-AGENT: *   # everyone\n\x01\x02\xff\xfe binary\0 junk\nSitemap: http://x.test/s.xml\n"
    "Crawl-delay: 10\nDISALLOW:   /private   # keep out\nnot a line at all\n";
// The explicit length keeps what follows the zero byte; building from the pointer alone would end
// the file there and lose the Disallow line. The 1 taken off is the literal's own terminator.
const std::string kNoisy(kNoisyBytes, sizeof kNoisyBytes - 1);

const RuleRow kRules[] = {
    {"an empty file allows everything", "", "*", "/links.html", true, ""},
    {"a closed site", kStarClosed, "*", "/links.html", false, "/"},
    {"the star group holds for a crawler without one", kStarClosed, "Baiduspider", "/", false, "/"},
    {"a crawler's own group beats the star group", kGooglebotOpen, "Googlebot", "/links.html", true, "/"},
    {"the star group still holds for the others", kGooglebotOpen, "Baiduspider", "/links.html", false, "/"},
    {"several user-agent lines share one group", kTwoAgentsOneGroup, "Baiduspider", "/links/", false, "/links"},
    {"the second agent of the group", kTwoAgentsOneGroup, "Googlebot", "/links", false, "/links"},
    {"a group for others only leaves the star crawler alone", kTwoAgentsOneGroup, "*", "/links", true, ""},
    {"groups for one crawler merge: first group's rule", kMergedGroups, "Googlebot", "/a/x", false, "/a"},
    {"groups for one crawler merge: later group's rule", kMergedGroups, "Googlebot", "/b/x", false, "/b"},
    {"another crawler's group is not ours", kMergedGroups, "Googlebot", "/c", true, ""},
    {"product tokens compare without case, version dropped", "User-agent: GOOGLEBOT/2.1\nDisallow: /\n", "Googlebot",
     "/x", false, "/"},
    {"a longer token is another crawler", "User-agent: Googlebot-News\nDisallow: /\n", "Googlebot", "/x", true, ""},
    {"user-agent lines across a blank line are one group", "User-agent: Googlebot\n\nUser-agent: *\nDisallow: /\n",
     "Googlebot", "/x", false, "/"},
    {"an own group with an empty Disallow allows all",
     "User-agent: Baiduspider\nDisallow:\n\nUser-agent: *\nDisallow: /\n", "Baiduspider", "/x", true, ""},
    {"rules before any user-agent line belong to no group", "Disallow: /\nUser-agent: *\nAllow: /x\n", "*", "/", true,
     ""},
    {"the longest match wins", "User-agent: *\nDisallow: /a\nAllow: /a/b\n", "*", "/a/b/c", true, "/a/b"},
    {"the longest match wins the other way", "User-agent: *\nAllow: /a\nDisallow: /a/b\n", "*", "/a/b/c", false,
     "/a/b"},
    {"a shorter rule holds where the longer does not match", "User-agent: *\nDisallow: /a\nAllow: /a/b\n", "*", "/a/c",
     false, "/a"},
    {"Allow wins a tie", "User-agent: *\nDisallow: /page\nAllow: /page\n", "*", "/page", true, "/page"},
    {"Allow wins a tie in either order", "User-agent: *\nAllow: /page\nDisallow: /page\n", "*", "/page", true, "/page"},
    {"a wildcard's length counts as written", "User-agent: *\nAllow: /*.html\nDisallow: /dir/\n", "*", "/dir/page.html",
     true, "/*.html"},
    {"star matches any run", "User-agent: *\nDisallow: /*/links\n", "*", "/en/blog/links.html", false, "/*/links"},
    {"star matches the empty run", "User-agent: *\nDisallow: /fish*\n", "*", "/fish", false, "/fish*"},
    {"a dollar anchors the end", "User-agent: *\nDisallow: /*.php$\n", "*", "/index.php", false, "/*.php$"},
    {"an anchored rule misses a longer path", "User-agent: *\nDisallow: /*.php$\n", "*", "/index.php?x=1", true, ""},
    {"the root alone", "User-agent: *\nDisallow: /$\n", "*", "/", false, "/$"},
    {"the root alone spares the rest", "User-agent: *\nDisallow: /$\n", "*", "/links", true, ""},
    {"rules see the query", "User-agent: *\nDisallow: /page?id=\n", "*", "/page?id=3", false, "/page?id="},
    {"a query rule misses the bare path", "User-agent: *\nDisallow: /*?\n", "*", "/page", true, ""},
    {"a query rule hits any query", "User-agent: *\nDisallow: /*?\n", "*", "/page?a", false, "/*?"},
    {"matching is case-sensitive", "User-agent: *\nDisallow: /Links\n", "*", "/links", true, ""},
    {"an unreserved escape in the rule is its character", "User-agent: *\nDisallow: /%7Ejoe\n", "*", "/~joe/x", false,
     "/~joe"},
    {"an unreserved escape in the path is its character", "User-agent: *\nDisallow: /foo/baz\n", "*", "/foo/%62%61%7A",
     false, "/foo/baz"},
    {"UTF-8 in the rule matches its escapes", "User-agent: *\nDisallow: /foo/ツ\n", "*", "/foo/%E3%83%84", false,
     "/foo/%E3%83%84"},
    {"escapes compare without case", "User-agent: *\nDisallow: /a%2fb\n", "*", "/a%2Fb", false, "/a%2Fb"},
    {"a reserved escape is not its character", "User-agent: *\nDisallow: /a/b\n", "*", "/a%2Fb", true, ""},
    {"comments, other records and binary lines are passed over", kNoisy, "*", "/private/x", false, "/private"},
    {"what the noise leaves open", kNoisy, "*", "/public", true, ""},
    {"CR alone ends lines", "User-agent: *\rDisallow: /cr\r", "*", "/cr", false, "/cr"},
    {"CR LF ends lines", "User-agent: *\r\nDisallow: /crlf\r\n", "*", "/crlf", false, "/crlf"},
    {"a byte-order mark first", "\xEF\xBB\xBFUser-agent: *\nDisallow: /bom\n", "*", "/bom", false, "/bom"},
    {"a last line without its end", "User-agent: *\nDisallow: /end", "*", "/end", false, "/end"},
    {"an empty path is the root", kStarClosed, "*", "", false, "/"},
};

// GoogleTest takes only letters, digits and underscores in a parameter name and refuses
// duplicates, so two rows that differ only in punctuation would clash here.
INSTANTIATE_TEST_SUITE_P(Rfc9309, RobotsRuleTable, ::testing::ValuesIn(kRules), [](const auto& info) {
    std::string name;
    // The cast matters because isalnum is undefined for a negative char, which a non-ASCII byte
    // can be.
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// The file as one piece and byte by byte: lines split across reads are read the same.
TEST(RobotsReader, PiecesReadAsTheWhole) {
    // Mixes LF and CR LF and adds a Googlebot group ahead of the two in kMergedGroups, so line
    // ends, the zero byte and group merging all meet the one-byte cuts, including a cut between CR
    // and LF.
    const std::string file =
        kNoisy + "\r\nUser-agent: Googlebot\r\nAllow: /private/ok\r\nDisallow: /g\r\n" + kMergedGroups;
    RobotsReader reader;
    // The view points at the loop's copy of the byte, so it is valid only until feed returns.
    for (char c : file) reader.feed(std::string_view(&c, 1));
    const RobotsRules pieces = reader.finish();
    const RobotsRules whole = parseRobotsTxt(file);
    for (const char* agent : {"*", "Googlebot", "Baiduspider"}) {
        for (const char* path : {"/", "/private/x", "/private/ok", "/g", "/a", "/b/c", "/public"}) {
            SCOPED_TRACE(std::string(agent) + " " + path);
            const RobotsDecision a = pieces.decide(agent, path), b = whole.decide(agent, path);
            EXPECT_EQ(a.allowed, b.allowed);
            EXPECT_EQ(a.rule, b.rule);
        }
    }
    // Equal answers could both be wrong, so two are pinned down. Googlebot's own groups decide
    // them: the star group's Disallow on /private has no say over /private/ok.
    EXPECT_FALSE(whole.decide("Googlebot", "/g").allowed);
    EXPECT_TRUE(whole.decide("Googlebot", "/private/ok").allowed);
}

// Returns exactly `bytes` bytes of comment lines, which hold no rule; `bytes` must be at least 1.
// Full lines are 64 bytes long, and the last one takes up the remainder: for 130, two full lines
// make 128, then one "#" and a newline.
std::string padding(std::size_t bytes) {
    std::string text;
    while (text.size() + 64 < bytes) text += "# " + std::string(61, 'x') + "\n";
    return text + std::string(bytes - text.size() - 1, '#') + "\n";
}

TEST(RobotsReader, ReadsNoMoreThanTheLimit) {
    // The first line takes 14 bytes and "Disallow: /" takes 11. In the third row the padding
    // therefore ends 11 bytes before the limit, and the cut falls right after the slash. In the
    // first row the whole rule ends 69 bytes before the limit; in the second it starts 14 bytes
    // after it. In the last row "/l" followed by stars would match /links if the long line were
    // read.
    const struct {
        const char* name;
        std::string file;
        bool linksAllowed;
    } rows[] = {
        {"a rule within the limit holds", "User-agent: *\n" + padding(kMaxRobotsBytes - 100) + "Disallow: /links\n",
         false},
        {"a rule past the limit is not read", "User-agent: *\n" + padding(kMaxRobotsBytes) + "Disallow: /links\n",
         true},
        // Cut after "Disallow: /", the line would close the whole site.
        {"a line cut off at the limit is dropped",
         "User-agent: *\n" + padding(kMaxRobotsBytes - 14 - 11) + "Disallow: /private\n", true},
        {"a line longer than a rule can be is passed over",
         "User-agent: *\nDisallow: /l" + std::string(kMaxRobotsLine, '*') + "\nDisallow: /x\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RobotsRules rules = parseRobotsTxt(row.file);
        EXPECT_EQ(rules.decide("*", "/links").allowed, row.linksAllowed);
    }
    // Tied to the table's order: index 3 must stay the row with the overlong line.
    EXPECT_FALSE(parseRobotsTxt(rows[3].file).decide("*", "/x").allowed) << "the line after a long one still counts";
}

// Ten megabytes arrive; only the limit is taken, and the reader asks for no more.
TEST(RobotsReader, StopsTakingAtTheLimit) {
    RobotsReader reader;
    // No line end and no colon, so the input is one endless line that yields no rule.
    const std::string chunk(64 * 1024, 'A');
    std::size_t fed = 0;
    bool more = true;
    // The second condition ends the loop even if feed never answers false.
    while (more && fed < (10u << 20)) {
        more = reader.feed(chunk);
        fed += chunk.size();
    }
    EXPECT_FALSE(more);
    // The count is of bytes offered, and the chunk that reaches the limit is counted in full,
    // hence one chunk of leeway.
    EXPECT_LE(fed, kMaxRobotsBytes + chunk.size());
    // Once full, the reader goes on refusing: this text would close the site, yet the next check
    // finds the root allowed.
    EXPECT_FALSE(reader.feed("User-agent: *\nDisallow: /\n"));
    EXPECT_TRUE(reader.finish().decide("*", "/").allowed);
}

// A hostile file of wildcards must not make a decision slow: a pattern with more characters than the path
// cannot match, and runs of stars are one.
TEST(RobotsRules, WildcardsStayCheap) {
    std::string file = "User-agent: *\n";
    // Each line is 2028 bytes before its newline and has to stay within kMaxRobotsLine, or the
    // rules would be passed over and the last check would fail.
    for (int i = 0; i < 200; ++i) file += "Disallow: /" + std::string(2000, '*') + "a*b*c*d*e*f*g*h*z\n";
    const RobotsRules rules = parseRobotsTxt(file);
    // Has everything the pattern asks for except the final z, so a naive matcher would retry the
    // stars over 1500 equal letters before giving up. At 1508 characters the path is also far
    // longer than the pattern's 10 without stars, so comparing lengths cannot settle it.
    const std::string path = "/" + std::string(1500, 'a') + "bcdefgh";
    EXPECT_TRUE(rules.decide("*", path).allowed);
    // With the z added the same rules match, which shows that they were read and not merely
    // skipped for speed.
    EXPECT_FALSE(rules.decide("*", path + "z").allowed);
}

// A file that allows everything lets the page's URL go unread; it must never hide a closed page.
TEST(RobotsRules, AllowsEverythingOnlyWithoutADisallowForOurCrawlers) {
    const struct {
        const char* name;
        const char* file;
        bool everything;
    } rows[] = {
        {"empty file", "", true},
        {"only an Allow", "User-agent: *\nAllow: /\n", true},
        {"a group for a crawler we are not", "User-agent: OtherBot\nDisallow: /\n", true},
        {"closed to the star crawler", "User-agent: *\nDisallow: /private\n", false},
        {"closed to one named crawler", "User-agent: *\nAllow: /\n\nUser-agent: Googlebot\nDisallow: /x\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RobotsRules rules = parseRobotsTxt(row.file);
        EXPECT_EQ(rules.allowsEverything(), row.everything);
        if (!rules.allowsEverything()) continue;
        for (const std::string_view agent : kRobotsAgents)
            for (const char* path : {"/", "/private/a", "/x", "/q?x=1"}) EXPECT_TRUE(rules.decide(agent, path).allowed);
    }
}

TEST(RobotsCanonical, FoldsEscapes) {
    // Escapes of unreserved characters are decoded, other valid escapes get upper-case digits, and
    // raw blanks and non-ASCII bytes are escaped. A malformed escape stays as written, and so do
    // the pattern signs "*" and "$". "%2F" is not turned into a slash, since that would change
    // which paths a rule matches.
    const std::pair<const char*, const char*> rows[] = {
        {"/a%7e%41", "/a~A"},     {"/%e3%83%84", "/%E3%83%84"},
        {"/ツ", "/%E3%83%84"},    {"/a b", "/a%20b"},
        {"/100%", "/100%"},       {"/%zz", "/%zz"},
        {"/q?x=%2F", "/q?x=%2F"}, {"/*$", "/*$"},
    };
    for (const auto& [text, canonical] : rows) EXPECT_EQ(robotsCanonical(text), canonical) << text;
}

TEST(RobotsVerdict, NamesTheCrawlersThePageIsClosedTo) {
    // Baiduspider and Googlebot have groups of their own, so /private is closed to the star
    // crawler alone.
    const RobotsRules rules = parseRobotsTxt(
        "User-agent: *\nDisallow: /private\n\nUser-agent: Baiduspider\nDisallow: /links\n\n"
        "User-agent: Googlebot\nAllow: /\n");
    const struct {
        const char* name;
        // The page's addresses, for instance before and after a redirect; one closed path is
        // enough to list a crawler.
        std::vector<std::string> paths;
        // Parallel lists: the pattern at an index is the one that closed the page to the crawler
        // at that index.
        std::vector<std::string> disallowed, patterns;
    } rows[] = {
        {"open to all", {"/about"}, {}, {}},
        {"closed to one", {"/links/"}, {"Baiduspider"}, {"/links"}},
        {"closed to the star crawler", {"/private/a"}, {"*"}, {"/private"}},
        {"closed where it was sent", {"/about", "/links"}, {"Baiduspider"}, {"/links"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RobotsTxtEvidence robots = robotsVerdict(rules, 200, row.paths);
        EXPECT_EQ(robots.state, row.disallowed.empty() ? ROBOTS_ALLOWED : ROBOTS_DISALLOWED);
        EXPECT_EQ(robots.status, 200);
        EXPECT_EQ(robots.disallowed, row.disallowed);
        EXPECT_EQ(robots.rules, row.patterns);
    }
    // With only a star group, the three crawlers asked about all fall under it; the order of the
    // list is part of the check.
    EXPECT_EQ(robotsVerdict(parseRobotsTxt(kStarClosed), 200, {"/"}).disallowed,
              (std::vector<std::string>{"*", "Baiduspider", "Googlebot"}));
}

TEST(RobotsVerdict, Text) {
    // Evidence never filled in gives no text. The status is shown only when it is not 200, and an
    // unknown state with status 0 reads as unreachable. A disallowed page names its crawlers but
    // not the patterns.
    const std::pair<RobotsTxtEvidence, const char*> rows[] = {
        {{}, ""},
        {{std::string(ROBOTS_ALLOWED), 200}, "允许"},
        {{std::string(ROBOTS_ALLOWED), 404}, "允许 (HTTP 404)"},
        {{std::string(ROBOTS_DISALLOWED), 200, {"*", "Baiduspider"}, {"/", "/"}}, "禁止: *, Baiduspider"},
        {{std::string(ROBOTS_UNKNOWN), 503}, "未知 (HTTP 503)"},
        {{std::string(ROBOTS_UNKNOWN), 0}, "未知 (无法访问)"},
    };
    for (const auto& [robots, text] : rows) EXPECT_EQ(robotsTxtText(robots), text) << robots.state;
}

}  // namespace
