#include "evidence/site_url.h"

#include <gtest/gtest.h>

namespace {

struct ParseRow {
    std::string url;
    bool bare;
    std::optional<std::pair<std::string, std::string>> expected;  // host, path
};

TEST(ParseSiteUrl, FoldsSchemeWwwCaseAndTrailingSlash) {
    const std::vector<ParseRow> rows = {
        {"http://example.com", false, {{"example.com", ""}}},
        {"HTTPS://WWW.Example.COM/", false, {{"example.com", ""}}},
        {"hTtP://www.example.com/Path/Page.HTML?Q=1#Top", false, {{"example.com", "/path/page.html?q=1#top"}}},
        {"http://user:pw@example.com:8080//", false, {{"example.com", ""}}},
        {"//example.com/a/", false, {{"example.com", "/a"}}},
        {"http://example.com.", false, {{"example.com", ""}}},
        {"http://www./", false, {{"www", ""}}},
        {"  http://exa\tmple.com\n/x ", false, {{"example.com", "/x"}}},
        {"http://example.com:80a/", false, std::nullopt},
        {"http:///path", false, std::nullopt},
        {"ftp://example.com/", false, std::nullopt},
        {"example.com/x", false, std::nullopt},
        {"example.com/x", true, {{"example.com", "/x"}}},
        {"www.example.com:8080", true, {{"example.com", ""}}},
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
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, row.expected->first);
        EXPECT_EQ(parsed->path, row.expected->second);
    }
}

struct LinkRow {
    std::string name;
    std::string own;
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
        {"deeper page", "example.com", partner, "http://example.com/a/b.html", true, true},
        {"own path and below", "example.com/shop", partner, "http://example.com/shop/x", true, true},
        {"own path with query", "example.com/shop", partner, "http://example.com/shop?id=1", true, true},
        {"longer path name is another page", "example.com/shop", partner, "http://example.com/shopping", false, true},
        {"site root when the own URL has a path", "example.com/shop", partner, "http://example.com/", false, true},
        {"suffix host", "example.com", partner, "http://example.com.evil.test/", false, true},
        {"sub-domain", "example.com", partner, "http://blog.example.com/", false, true},
        {"prefix host", "example.com", partner, "http://myexample.com/", false, true},
        {"bare host", "example.com", partner, "www.example.com/", true, false},
        {"scheme-relative", "example.com", partner, "//www.example.com", true, true},
        {"relative on a partner page", "example.com", partner, "/example.com", false, false},
        {"relative on the own site", "example.com", "http://www.example.com/", "/about", true, false},
        {"relative file beside the page", "example.com/links", "http://example.com/links/a.html", "b.html", true,
         false},
        {"relative file outside the own path", "example.com/links", "http://example.com/other/a.html", "b.html", false,
         false},
        {"query only, on the own page", "example.com/links", "http://example.com/links?p=1", "?p=2", true, false},
        {"javascript on the own site", "example.com", "http://example.com/", "javascript:void(0)", false, false},
        {"same host as the page", "example.com", partner, "http://www.partner.test/x", false, false},
        {"no own URL", "", partner, "http://example.com/", false, true},
    };
    for (const LinkRow& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnSite site(row.own, row.page);
        EXPECT_EQ(site.isOwnLink(row.href), row.own_link);
        EXPECT_EQ(site.isOutbound(row.href), row.outbound);
        if (row.own_link) {
            EXPECT_TRUE(site.mayBeOwnLink(row.href));
        }
    }
}

TEST(OwnSite, MentionIsTheFoldedOwnUrl) {
    EXPECT_EQ(OwnSite("HTTP://WWW.Example.com/Shop/", "").mention(), "example.com/shop");
    EXPECT_EQ(OwnSite("example.com", "").mention(), "example.com");
    EXPECT_EQ(OwnSite("not a url/", "").mention(), "not a url");
}

TEST(HostPartEnd, StopsBeforeThePath) {
    const std::vector<std::pair<std::string, std::size_t>> rows = {
        {"http://example.com/a", 18}, {"//example.com?x", 13}, {"example.com#f", 11}, {"/path", 0},
        {"http://a&amp;b/", 14},      {"javascript:a()", 14},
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
    const OwnSite site("example.com", "http://partner.test/");
    for (const char* raw : {"http://exa\x0emple.com/", "http://exa\x7fmple.com/", "http://exa\x01mple.com/"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(site.isOutbound(raw), site.isOutbound("http://exa\xEF\xBF\xBDmple.com/"));
        EXPECT_TRUE(site.isOutbound(raw));
    }
}

}  // namespace
