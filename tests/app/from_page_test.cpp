// The partners of a links page: the sites it links to, one a site, read through the check engine.
#include "app/from_page.h"

#include <gtest/gtest.h>

#include "checker/ostrel.h"
#include "tests/support/local_server.h"

namespace {

std::vector<FoundLink> linksTo(const std::vector<std::string>& urls) {
    std::vector<FoundLink> links;
    for (const std::string& url : urls) links.push_back({url, {}, "to " + url});
    return links;
}

TEST(PartnersOf, OneRowASiteInPageOrderWithoutThePagesOwnSite) {
    struct Case {
        const char* name;
        std::vector<std::string> links;
        std::vector<std::string> partners;
    } cases[] = {
        {"own site skipped, www. and case folded",
         {"http://mysite.example/about", "http://WWW.MySite.example/x", "https://a.example/1", "http://www.a.example/2",
          "http://B.example/"},
         {"https://a.example/1", "http://B.example/"}},
        {"a port makes another site",
         {"http://a.example/", "http://a.example:8080/", "http://mysite.example:81/"},
         {"http://a.example/", "http://a.example:8080/", "http://mysite.example:81/"}},
        {"the first link to a site stands for it",
         {"http://b.example/deep/page?x=1", "http://b.example/"},
         {"http://b.example/deep/page?x=1"}},
        {"only links to the own site", {"http://mysite.example/", "https://www.mysite.example/y"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PagePartner> expected;
        for (const std::string& url : c.partners) expected.push_back({url, "to " + url});
        EXPECT_EQ(partnersOf(linksTo(c.links), "http://www.mysite.example/links.html"), expected);
    }
}

TEST(SiteRootOf, KeepsSchemeHostAndPortOnly) {
    EXPECT_EQ(siteRootOf("https://www.mysite.example:8443/links/a.html?x#y"), "https://www.mysite.example:8443/");
    EXPECT_EQ(siteRootOf("http://mysite.example"), "http://mysite.example/");
    EXPECT_EQ(siteRootOf("mysite.example/links"), "http://mysite.example/");
}

class ReadPageLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(startHttpFramework()); }
    LocalServer server;
};

TEST_F(ReadPageLinks, ReadsThePageTheRedirectEndsOnWithTheUserAgentGiven) {
    std::string agent;
    server.get("/links", [&](const httplib::Request& request, httplib::Response& response) {
        agent = request.get_header_value("User-Agent");
        response.set_content(R"(<a href="p">p</a><a href="http://friend.example/">friend</a>)", "text/html");
    });
    server.redirect("/old", "/links");
    server.start();
    const PageRead read = readPageLinks(server.url("/old"), "PartnerFinder/1");
    EXPECT_EQ(read.error, "");
    const std::vector<FoundLink> expected = {{server.url("/p"), {}, "p"}, {"http://friend.example/", {}, "friend"}};
    EXPECT_EQ(read.links, expected);
    EXPECT_EQ(agent, "PartnerFinder/1");
}

TEST_F(ReadPageLinks, APageThatCannotBeReadSaysWhy) {
    server.page("/gone", "gone", 404);
    server.start();
    const PageRead read = readPageLinks(server.url("/gone"), "");
    EXPECT_NE(read.error.find("404"), std::string::npos) << read.error;
    EXPECT_TRUE(read.links.empty());
}

}  // namespace
