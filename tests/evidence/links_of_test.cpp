// Every link of a page, as a links page is read for its partners.
#include <gtest/gtest.h>

#include "evidence/evidence.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Fragments are dropped, rel words are lower-cased and deduplicated in first-seen order, and
// entities and inner tags melt into the anchor text. For the last link the blanks are trimmed,
// then ".." climbs from /links/ to the root, which gives /up/here. An area counts as a link, but
// its alt does not become anchor text.
TEST(LinksOf, ResolvesEveryHttpLinkAsABrowserDoesWithRelAndAnchorText) {
    const std::string page = R"html(<html><body>
        <a href="/about">About &amp; us</a>
        <a href="https://friend.example/x#top" rel="Nofollow  ugc nofollow">Friend <b>one</b></a>
        <a href="mailto:me@mysite.example">mail</a> <a href="javascript:void(0)">js</a>
        <a href="ftp://files.example/">ftp</a> <a name="no-href">none</a>
        <map><area href="//other.example/p?q=1" alt="map"></map>
        <a href="  ../up/./here  ">up</a>
    </body></html>)html";
    const std::vector<FoundLink> links = linksOf(page, {}, "http://mysite.example/links/list.html");
    const std::vector<FoundLink> expected = {
        {"http://mysite.example/about", {}, "About & us"},
        {"https://friend.example/x", {"nofollow", "ugc"}, "Friend one"},
        {"http://other.example/p?q=1", {}, ""},
        {"http://mysite.example/up/here", {}, "up"},
    };
    // Compares count and order as well, so the mailto, javascript, ftp and href-less anchors are
    // shown to be left out.
    EXPECT_EQ(links, expected);
}

TEST(LinksOf, ABaseHrefAnywhereInThePageIsWhatLinksResolveAgainst) {
    // The base stands after the link, so hrefs can only be resolved once the whole page has been
    // searched for a base.
    const std::string page = R"(<a href="p">p</a><base href="https://cdn.example/dir/">)";
    const std::vector<FoundLink> links = linksOf(page, {}, "http://mysite.example/");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "https://cdn.example/dir/p");
}

TEST(LinksOf, ThePageIsDecodedByItsDeclaredCharset) {
    // "友情" in GBK.
    const std::string page = "<a href=\"http://a.example/\">\xD3\xD1\xC7\xE9</a>";
    // The page names no charset itself; only the Content-Type header tells how its four bytes
    // become two characters.
    const std::vector<FoundLink> links =
        linksOf(page, Headers{{"Content-Type", "text/html; charset=gbk"}}, "http://mysite.example/");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].anchorText, "友情");
}

TEST(LinksOf, TenThousandLinksAreAllRead) {
    std::string page = "<ul>";
    for (int i = 0; i < 10000; ++i) page += "<li><a href=\"http://s" + std::to_string(i) + ".example/\">s</a>";
    const std::vector<FoundLink> links = linksOf(page, {}, "http://mysite.example/");
    // With the last URL below, this rules out both a cap under 10000 and a change of order.
    ASSERT_EQ(links.size(), 10000u);
    EXPECT_EQ(links.back().url, "http://s9999.example/");
}

TEST(LinksOf, AnEmptyBodyHasNoLinks) { EXPECT_TRUE(linksOf("", {}, "http://mysite.example/").empty()); }

}  // namespace
