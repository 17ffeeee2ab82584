#include "evidence/site_url.h"

#include <gtest/gtest.h>

namespace {

struct ParseRow {
    std::string url;
    // Whether a host without scheme or leading slashes is accepted, as a user might type it.
    bool bare;
    // Empty when the URL must be refused.
    std::optional<SiteUrl> expected;  // host, port, path, query
};

TEST(ParseSiteUrl, FoldsSchemeWwwHostCaseAndTrailingSlash) {
    const std::vector<ParseRow> rows = {
        {"http://example.com", false, SiteUrl{"example.com", "", "", ""}},
        {"HTTPS://WWW.Example.COM/", false, SiteUrl{"example.com", "", "", ""}},
        {"hTtP://www.example.com/Path/Page.HTML?Q=1#Top", false, SiteUrl{"example.com", "", "/Path/Page.HTML", "Q=1"}},
        {"http://user:pw@example.com:8080//", false, SiteUrl{"example.com", "8080", "", ""}},
        {"https://example.com:443/a", false, SiteUrl{"example.com", "", "/a", ""}},
        {"//example.com/a/", false, SiteUrl{"example.com", "", "/a", ""}},
        {"http://example.com.", false, SiteUrl{"example.com", "", "", ""}},
        {"http://www./", false, SiteUrl{"www", "", "", ""}},
        {"  http://exa\tmple.com\n/x ", false, SiteUrl{"example.com", "", "/x", ""}},
        {"http://example.com/a/./b/../c", false, SiteUrl{"example.com", "", "/a/c", ""}},
        {"http://example.com/%e4%b8%ad", false, SiteUrl{"example.com", "", "/%E4%B8%AD", ""}},
        {"http://example.com/\xE4\xB8\xAD", false, SiteUrl{"example.com", "", "/%E4%B8%AD", ""}},
        {"http://example.com:80a/", false, std::nullopt},
        {"http:///path", false, std::nullopt},
        {"ftp://example.com/", false, std::nullopt},
        {"example.com/x", false, std::nullopt},
        {"example.com/x", true, SiteUrl{"example.com", "", "/x", ""}},
        {"www.example.com:8080", true, SiteUrl{"example.com", "8080", "", ""}},
        {"localhost/x", true, std::nullopt},
        {"mailto:me@example.com", true, std::nullopt},
        {"javascript:go('example.com')", true, std::nullopt},
        {"/example.com", true, std::nullopt},
        {"../example.com", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.url + (row.bare ? " (bare allowed)" : ""));
        const auto parsed = parseSiteUrl(row.url, row.bare);
        // Ends the test on a mismatch, so the lines below never read an empty optional.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, row.expected->host);
        EXPECT_EQ(parsed->port, row.expected->port);
        EXPECT_EQ(parsed->path, row.expected->path);
        EXPECT_EQ(parsed->query, row.expected->query);
    }
}

// Relative references as a browser resolves them against its base.
// The plain reading must give what the parser gives, for every URL it takes on; the rest it leaves to
// the parser. Written cases first (what the parser rewrites), then generated ones.
TEST(PlainSiteUrl, ReadsWhatTheParserReads) {
    const char* written[] = {
        "http://www.mysite.example/", "HTTPS://WWW.Example.COM", "http://example.com:8080/a/b/?q=1#top",
        "http://example.com:80/x", "https://example.com:443", "http://127.0.0.1:35167/linked.html?row=0",
        "http://127.1/", "http://0x7f.0.0.1/", "http://2130706433/", "http://010.0.0.1/", "http://256.1.1.1/",
        "http://1.2.3.4.5/", "http://0x/", "http://cafe.de/", "http://a.0x1f/", "http://host./", "http://.host/",
        "http://a..b/", "http://-a.com/", "http://a-.com/x", "http://user@host/", "http://host:/", "http://host:080/",
        "http://host:0/", "http://host:65536/", "http://host/./x", "http://host/a/../b", "http://host/a/.b/c..d",
        "http://host/%41", "http://host/a b", "http://host\\a", "http://host?", "http://host?#", "http://host#a#b",
        "http://host/index.html?a=1&b=2;c=(x)*!$'", "http://host/@:~", "http://h_st/", "ftp://host/", "http:/host/",
        "http:///host/", "http:host", "//host/", "http://ホスト/",
    };
    int taken = 0;
    const auto agree = [&taken](const std::string& url) {
        SCOPED_TRACE(url);
        const auto plain = plainSiteUrl(url);
        if (!plain) return;
        ++taken;
        const auto parsed = parseSiteUrl(url, false);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(plain->host, parsed->host);
        EXPECT_EQ(plain->port, parsed->port);
        EXPECT_EQ(plain->path, parsed->path);
        EXPECT_EQ(plain->query, parsed->query);
    };
    for (const char* url : written) agree(url);
    EXPECT_TRUE(plainSiteUrl("http://127.0.0.1:35167/linked.html?row=0").has_value());  // the common case is taken
    EXPECT_TRUE(plainSiteUrl("https://www.Example.com/").has_value());

    // Pieces that are plain, and pieces the parser may rewrite, put together at random.
    const char* hosts[] = {"a", "www.a.com", "A.B.C", "1.2.3.4", "0.0.0.0", "255.255.255.255", "1.2.3", "0x1.2.3.4",
                           "x1", "a-b.c", "01.2.3.4", "9", "0xg.com", "a.b-", "localhost"};
    const char* ports[] = {"", ":1", ":80", ":443", ":65535", ":99999", ":08", ":"};
    const char* paths[] = {"", "/", "//", "/a", "/a/", "/a//b", "/.", "/..", "/a/.", "/.a", "/a..", "/%2e", "/~x",
                           "/a:b@c", "/(x)"};
    const char* queries[] = {"", "?", "?a", "?a=b&c", "?/x?y", "?%20", "?a b"};
    const char* fragments[] = {"", "#", "#f", "#f?g", "#a b"};
    unsigned seed = 12345;
    const auto pick = [&seed](auto& table) {
        seed = seed * 1103515245 + 12345;
        return std::string(table[(seed >> 16) % std::size(table)]);
    };
    for (int i = 0; i < 10000; ++i) {
        const std::string scheme = (i % 3 == 0) ? "https://" : "http://";
        agree(scheme + pick(hosts) + pick(ports) + pick(paths) + pick(queries) + pick(fragments));
    }
    EXPECT_GT(taken, 1500);  // the comparison saw the plain reading at work, not only its refusals
}

// Relative references as a browser resolves them against its base.
TEST(ResolveHref, AsABrowserResolvesIt) {
    // Query and fragment are there to show what each kind of reference keeps: "?q" replaces the
    // query, "#f" and the empty href keep it, and the fragment is always dropped.
    const std::string base = "http://site.test/a/b/c?x=1#top";
    // Surplus ".." steps stop at the root, and backslashes count as slashes. "http:p" shares the
    // base's scheme and is read as a relative path, whereas "https:other.test/x" changes the
    // scheme, so what follows is a host. Host case is folded, path case is not.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"./p", "http://site.test/a/b/p"},
        {"../p", "http://site.test/a/p"},
        {"../../../../p", "http://site.test/p"},
        {"/a/./b/../c", "http://site.test/a/c"},
        {"?q", "http://site.test/a/b/c?q"},
        {"#f", "http://site.test/a/b/c?x=1"},
        {"", "http://site.test/a/b/c?x=1"},
        {"  p\t2\n ", "http://site.test/a/b/p2"},
        {"\\\\other.test\\x", "http://other.test/x"},
        {"//other.test/x#f", "http://other.test/x"},
        {"HTTPS://Other.Test/X", "https://other.test/X"},
        {"http:p", "http://site.test/a/b/p"},
        {"https:other.test/x", "https://other.test/x"},
        {"mailto:me@site.test", std::nullopt},
        {"javascript:void(0)", std::nullopt},
        {"ftp://site.test/", std::nullopt},
    };
    for (const auto& [href, expected] : rows) {
        SCOPED_TRACE(href);
        EXPECT_EQ(resolveHref(href, base), expected);
    }
}

// The own URL as users type it against the links pages write: scheme, "www.", host case and a trailing
// slash are folded; a site root takes every page of its host; otherwise path (with its case) and query count.
TEST(PointsToOwnSite, OwnUrlSpellingsAgainstLinkSpellings) {
    struct Row {
        const char* own;
        const char* link;
        bool expected;
    };
    // Port 80 equals no port on http, while 8080 on one side only makes another site. "/?p=1" has
    // a root path but carries a query, so it takes that one page and not the whole host. Hosts are
    // compared whole: neither a sub-domain nor a longer name that merely contains the own host
    // will match.
    const Row rows[] = {
        {"http://blog.example.com/", "http://blog.example.com", true},
        {"http://blog.example.com", "http://blog.example.com/", true},
        {"blog.example.com", "https://BLOG.example.com/", true},
        {"https://www.example.com/", "http://example.com", true},
        {"example.com", "http://www.example.com/any/page.html?x=1#f", true},
        {"example.com", "http://example.com:80/", true},
        {"example.com", "http://example.com:8080/", false},
        {"example.com:8080", "http://example.com:8080/x", true},
        {"example.com:8080", "http://example.com/x", false},
        {"https://www.example.com/Shop", "https://www.example.com/Shop", true},
        {"https://www.example.com/Shop", "http://example.com/Shop/", true},
        {"https://www.example.com/Shop", "http://example.com/shop", false},
        {"https://www.example.com/Shop", "http://example.com/Shop/x", false},
        {"https://www.example.com/Shop", "http://example.com/Shop?ref=1", false},
        {"https://www.example.com/Shop", "http://example.com/Shop#reviews", true},
        {"example.com/?p=1", "http://example.com/?p=1", true},
        {"example.com/?p=1", "http://example.com/?p=2", false},
        {"example.com/?p=1", "http://example.com/", false},
        {"example.com/shop", "http://example.com/", false},
        {"example.com/shop", "http://example.com/shopping", false},
        {"example.com/a/../shop", "http://example.com/shop", true},
        {"example.com/中文", "http://example.com/%E4%B8%AD%E6%96%87", true},
        {"example.com", "http://plus.example.com/", false},
        {"example.com", "http://example.com.evil.test/", false},
        {"example.com", "http://myexample.com/", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.own) + " <- " + row.link);
        EXPECT_EQ(pointsToOwnSite(row.own, row.link), row.expected);
    }
}

// The two answers are independent. From a partner's page a link to a stranger is outbound but not
// own; on the own site "/about" is own but not outbound.
struct LinkRow {
    std::string name;
    std::string own;
    // The page the link stands on: it resolves relative hrefs and sets the host that outbound is
    // measured against.
    std::string page;
    std::string href;
    bool own_link;
    bool outbound;
};

TEST(OwnSite, OwnAndOutboundLinks) {
    const std::string partner = "http://partner.test/links/index.html";
    const std::vector<LinkRow> rows = {
        {"same URL", "example.com", partner, "http://example.com", true, true},
        {"https, www, capitals, slash", "example.com", partner, "HTTPS://WWW.EXAMPLE.COM/", true, true},
        {"own URL with scheme and www", "https://www.example.com/", partner, "http://example.com", true, true},
        {"deeper page of an own site root", "example.com", partner, "http://example.com/a/b.html", true, true},
        {"a page below the own page is another page", "example.com/shop", partner, "http://example.com/shop/x",
         false, true},
        {"longer path name is another page", "example.com/shop", partner, "http://example.com/shopping", false, true},
        {"site root when the own URL has a path", "example.com/shop", partner, "http://example.com/", false, true},
        {"sub-domain", "example.com", partner, "http://blog.example.com/", false, true},
        {"a host without scheme is a relative path", "example.com", partner, "www.example.com/", false, false},
        {"scheme-relative", "example.com", partner, "//www.example.com", true, true},
        {"relative on a partner page", "example.com", partner, "/example.com", false, false},
        {"relative on the own site", "example.com", "http://www.example.com/", "/about", true, false},
        {"relative file beside the page", "example.com/links/b.html", "http://example.com/links/a.html", "b.html",
         true, false},
        {"dot segments", "example.com/links/b.html", "http://example.com/links/a.html", "./x/../b.html", true, false},
        {"query only, on the own page", "example.com/links?p=2", "http://example.com/links?p=1", "?p=2", true, false},
        {"javascript on the own site", "example.com", "http://example.com/", "javascript:void(0)", false, false},
        {"same host as the page", "example.com", partner, "http://www.partner.test/x", false, false},
        {"no own URL", "", partner, "http://example.com/", false, true},
    };
    for (const LinkRow& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnSite site(row.own, row.page);
        EXPECT_EQ(site.isOwnLink(row.href), row.own_link);
        EXPECT_EQ(site.isOutbound(row.href), row.outbound);
        // mayBeOwnLink is a coarse test that may say yes too often but must not miss an own link,
        // so it is checked in this direction only.
        if (row.own_link) {
            EXPECT_TRUE(site.mayBeOwnLink(row.href));
        }
    }
}

// A <base href> moves where every relative link points, also to another host.
TEST(OwnSite, RelativeLinksFollowTheBase) {
    OwnSite site("example.com/blog/post/2", "http://partner.test/page.html");
    // Still resolved against the partner's page, where "2" is a file in the partner's root.
    EXPECT_FALSE(site.isOwnLink("2"));
    site.setBase("http://www.example.com/blog/post/1");
    EXPECT_EQ(site.base(), "http://www.example.com/blog/post/1");
    EXPECT_TRUE(site.isOwnLink("2"));
    EXPECT_TRUE(site.isOwnLink("../post/2/"));
    EXPECT_FALSE(site.isOwnLink("3"));
    // Outbound is still measured against the page's host, partner.test, and not against the host
    // of the base.
    EXPECT_TRUE(site.isOutbound("3"));
    // Not an own link, since it resolves to /blog/post/x, but the coarse test lets it through.
    EXPECT_TRUE(site.mayBeOwnLink("x"));

    OwnSite relativeBase("example.com", "http://partner.test/a/b.html");
    // A relative base is itself resolved, here from /a/b.html, so ".." leads to the root and then
    // to /c/.
    relativeBase.setBase("../c/");
    EXPECT_EQ(relativeBase.base(), "http://partner.test/c/");
    relativeBase.setBase("javascript:x()");  // names no http URL: the base stays
    EXPECT_EQ(relativeBase.base(), "http://partner.test/c/");
}

TEST(OwnSite, MentionIsTheFoldedOwnUrl) {
    using Mentions = std::vector<std::string>;
    // Mentions are lower-cased throughout, path included, unlike link matching, where "/Shop" and
    // "/shop" differ.
    EXPECT_EQ(OwnSite("HTTP://WWW.Example.com/Shop/", "").mentions(), Mentions{"example.com/shop"});
    EXPECT_EQ(OwnSite("example.com", "").mentions(), Mentions{"example.com"});
    // Text that does not parse as a URL is still searched for, less its trailing slash.
    EXPECT_EQ(OwnSite("not a url/", "").mentions(), Mentions{"not a url"});
    // The own URL comes first, then the additional ones in the order given.
    EXPECT_EQ(OwnSite("example.com", "", {"https://old-name.example/"}).mentions(),
              (Mentions{"example.com", "old-name.example"}));
}

TEST(OwnSite, EachSiteMatchesItsOwnUrlsWhateverCameBefore) {
    // Sites made one after the other on one thread, as the pages of runs with other own URLs are read.
    struct Row {
        const char* ownUrl;
        std::vector<std::string> alsoOwn;
        // matchOf gives 0 for the own URL, 1 and up for the position in alsoOwn, and -1 for no
        // match: with {"other.example", "old.example"} a link to old.example gives 2.
        int oldDomainMatch;  // matchOf for a link to old.example
        int ownMatch;        // matchOf for a link to example.com
    };
    // Rows repeat on purpose: the fourth equals the first but follows sites that knew old.example,
    // and the fifth swaps the roles, so a result carried over from an earlier site would show.
    const Row rows[] = {
        {"example.com", {}, -1, 0},
        {"example.com", {"old.example"}, 1, 0},
        {"example.com", {"other.example", "old.example"}, 2, 0},
        {"example.com", {}, -1, 0},
        {"old.example", {}, 0, -1},
        {"example.com", {"old.example"}, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.ownUrl) + " + " + std::to_string(row.alsoOwn.size()));
        const OwnSite site(row.ownUrl, "http://partner.test/", row.alsoOwn);
        EXPECT_EQ(site.matchOf("http://old.example/"), row.oldDomainMatch);
        EXPECT_EQ(site.matchOf("http://www.example.com/"), row.ownMatch);
        EXPECT_EQ(site.mentions().size(), 1 + row.alsoOwn.size());
    }
}

TEST(HostPartEnd, StopsBeforeThePath) {
    const std::vector<std::pair<std::string, std::size_t>> rows = {
        {"http://example.com/a", 18}, {"//example.com?x", 13}, {"example.com#f", 11}, {"/path", 0},
        {"http://a&amp;b/", 14},      {"javascript:a()", 14},
        // Any run of slashes or back slashes before the host, as browsers read one.
        {"http:///exa&#054;ple.com/", 12}, {"http:\\\\a&#46;b\\c", 9}, {"/\\host/x", 6}, {"HTTPS:////h?q", 11},
    };
    for (const auto& [url, end] : rows) {
        SCOPED_TRACE(url);
        EXPECT_EQ(hostPartEnd(url), end);
    }
}

}  // namespace

namespace {

// The condensed scan decides on raw hrefs, the parse of the whole page on what the HTML parser hands
// over, where control bytes are U+FFFD: both must count the same links.
TEST(OwnSite, ControlBytesReadAsTheHtmlParserHandsThemOver) {
    // The three escaped bytes are U+FFFD in UTF-8, placed in the own URL so that a link to the
    // same odd host would have the best chance of matching.
    const OwnSite site("exa\xEF\xBF\xBDmple.com", "http://partner.test/");
    // A hex escape takes in every hex digit that follows it; these work because "m" is not one.
    for (const char* raw : {"http://exa\x0emple.com/", "http://exa\x7fmple.com/", "http://exa\x01mple.com/"}) {
        SCOPED_TRACE(raw);
        // Equality alone would also hold if both spellings were accepted, so the last check fixes
        // the answer as not outbound.
        EXPECT_EQ(site.isOutbound(raw), site.isOutbound("http://exa\xEF\xBF\xBDmple.com/"));
        EXPECT_EQ(site.isOwnLink(raw), site.isOwnLink("http://exa\xEF\xBF\xBDmple.com/"));
        // No browser takes such a host: the link leads nowhere.
        EXPECT_FALSE(site.isOutbound(raw));
    }
}

}  // namespace
