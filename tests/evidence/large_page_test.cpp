/*
 * Compares two ways of extracting link evidence from HTML, a condensed reading and a parse of the
 * whole page, on inputs that are large, deep or malformed. Generated bodies are wrapped by
 * pageInput and handed to extractEvidence, and the resulting records are compared with each other
 * or with known values. The tests also pin the limits on recorded links and anchor text.
 * Generators use fixed seeds, so a failing page can be built again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "evidence/evidence.h"
#include "list/evidence_json.h"
#include "evidence/extract_internal.h"
#include "corelib/text.h"

namespace {

// The own address is a bare host, while the bodies link to it with a scheme, a path, a www prefix
// or capitals, so matching has to cope with those forms. The final URL lies on another host, which
// makes links to example.com point away from the page.
EvidenceInput pageInput(std::string body) {
    EvidenceInput in;
    in.body = std::move(body);
    in.ownUrl = "example.com";
    in.finalUrl = "http://partner.test/links.html";
    return in;
}

// A few hundred kilobytes of well-formed markup of the kind partner pages carry.
std::string realisticPage() {
    // With a constant seed, every run of the same build gets the same page, and the size and count
    // checks on it stay stable.
    std::mt19937 random(7);
    const std::vector<std::string> words = {"友情链接", "网站", "首页", "新闻", "关于我们", "产品", "资讯", "技术"};
    const auto word = [&] { return words[random() % words.size()]; };
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>友情链接</title>"
        "<meta name=\"robots\" content=\"index, follow\"><style>a{color:#333}</style></head><body>\n";
    // The size is tested before each piece is added, so the body ends at or slightly past 307200
    // bytes. The counter keeps the numbered addresses distinct.
    for (int i = 0; html.size() < 300 * 1024; ++i) {
        const std::string n = std::to_string(i);
        switch (random() % 8) {
            case 0:
                html += "<li><a href=\"https://site" + n + ".test/p/" + n + ".html\" title=\"" + word() + "\">" +
                        word() + "</a></li>\n";
                break;
            case 1:
                html += "<p class=\"t\">" + word() + " <span>" + word() + "</span> example.com " + word() + "</p>\n";
                break;
            case 2:
                html += "<div class=\"box\"><h3>" + word() + "</h3><a href=\"/list/" + n + ".html\">" + word() +
                        "</a><img src=\"/i/" + n + ".png\" alt=\"x\"></div>\n";
                break;
            case 3:
                // The first link sits inside an HTML comment and is not an element, so a reading
                // that merely scans for anchor tags would find one own link too many here. Only
                // the nofollow link in the table is real.
                html +=
                    "<!-- <a href=\"http://example.com/old\">old</a> --><table><tr><td><a href=\"http://www.partner" +
                    n + ".test/\" rel=\"nofollow\">" + word() + "</a></td></tr></table>\n";
                break;
            case 4:
                // Script content is raw text to an HTML parser, so this own link must not be found
                // either.
                html += "<script>document.write('<a href=\"http://example.com/ad\">ad</a>');</script>\n";
                break;
            case 5:
                html += "<a href=\"/t.php?a=" + n + "&amp;b=2\">" + word() + "</a>\n";
                break;
            case 6:
                // Mixed case in both the host and the rel value checks normalisation: "NoFollow
                // ugc" has to come out as the tokens nofollow and ugc. This is the only piece that
                // can satisfy the rel check in the test below.
                html += "<p>合作 <a href=\"https://www.Example.com/p" + n + "\" rel=\"" +
                        (random() % 2 ? "NoFollow ugc" : "sponsored") + "\"><b>" + word() + "</b> " + word() +
                        "</a></p>\n";
                break;
            default:
                // The anchor is left open when its cell ends, so both readings must agree on where
                // its text stops.
                html += "<table><tr><td>" + word() + "</td><td><a href=\"http://example.com/\">" + word() +
                        "</td></tr></table>\n";
        }
    }
    return html + "</body></html>";
}

TEST(LargePage, CondensedReadingMatchesTheWholeParse) {
    const EvidenceInput in = pageInput(realisticPage());
    const Evidence condensed = extractEvidence(in);
    EXPECT_EQ(condensed, extractEvidence(in, ParseScope::WholePage));
    // The page must exercise what is compared: own links with rel values and cut-off cells, outbound links.
    EXPECT_EQ(condensed.links.size(), kMaxRecordedLinks);
    EXPECT_TRUE(std::any_of(condensed.links.begin(), condensed.links.end(), [](const LinkEvidence& l) {
        return l.rel == std::vector<std::string>{"nofollow", "ugc"};
    }));
    // Counting has to go on after the list of recorded links is full.
    EXPECT_GT(condensed.outboundLinks, 1000);
}

TEST(LargePage, RecordsAtMostTheCapButCountsEveryLink) {
    std::string body;
    // The number in each address shows which links were kept: the first must be 0 and the last the
    // cap minus one, so the list holds the earliest links in page order. The cap may not exceed
    // 1000, or this body could not fill it.
    for (int i = 0; i < 1000; ++i) body += "<a href=\"http://example.com/" + std::to_string(i) + "\">l</a>";
    for (ParseScope scope : {ParseScope::Condensed, ParseScope::WholePage}) {
        SCOPED_TRACE(scope == ParseScope::Condensed ? "condensed" : "whole page");
        const Evidence e = extractEvidence(pageInput(body), scope);
        ASSERT_EQ(e.links.size(), kMaxRecordedLinks);
        EXPECT_EQ(e.links.front().href, "http://example.com/0");
        EXPECT_EQ(e.links.back().href, "http://example.com/" + std::to_string(kMaxRecordedLinks - 1));
        EXPECT_EQ(e.outboundLinks, 1000);
    }
}

TEST(LargePage, LongAnchorTextIsShortenedAtACharacterBoundary) {
    std::string text;
    // Each round adds three bytes, either one 字 or an "a" between spaces, which gives 9000 bytes
    // in all. The leading space must be gone from the result, hence the expected start "a 字字".
    for (int i = 0; i < 3000; ++i) text += i % 7 ? "字" : " a ";
    const std::string body = "<a href=\"http://example.com/\">" + text + "</a>";
    for (ParseScope scope : {ParseScope::Condensed, ParseScope::WholePage}) {
        SCOPED_TRACE(scope == ParseScope::Condensed ? "condensed" : "whole page");
        const Evidence e = extractEvidence(pageInput(body), scope);
        ASSERT_EQ(e.links.size(), 1u);
        const std::string& anchor = e.links[0].anchorText;
        EXPECT_TRUE(anchor.starts_with("a 字字"));
        EXPECT_TRUE(anchor.ends_with("…"));
        // The limit applies to the text before the ellipsis, which may come on top of it.
        EXPECT_LE(anchor.size(), kMaxAnchorTextBytes + std::string("…").size());
        // Stepping back to a character boundary inside a 字 gives up at most two bytes, so a result
        // much shorter than the limit means that too much was cut.
        EXPECT_GT(anchor.size(), kMaxAnchorTextBytes - 4);
        EXPECT_TRUE(isValidUtf8(anchor));
    }
}

// Gumbo's cost grows with the square of the nesting depth, so only the condensed reading meets these.
TEST(LargePage, DeepNestingIsReadWithoutTrouble) {
    const std::string link = "<a href=\"http://example.com/\" rel=\"ugc\">示例</a>";
    // None of these elements is closed, so the link that follows has 200000 open ancestors.
    std::string deepAround;
    for (int i = 0; i < 200000; ++i) deepAround += "<div>";
    std::string deepInside = "<a href=\"http://example.com/in\">";
    // Here the depth lies inside an anchor. Its closing tag comes while all the b elements are
    // still open, and the own link after it must still be read as a separate link.
    for (int i = 0; i < 200000; ++i) deepInside += "<b>";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"link below 200000 open elements", deepAround + link},
        {"link holding 200000 open elements before the own one", deepInside + "x</a>" + link},
    };
    for (const auto& [name, body] : rows) {
        SCOPED_TRACE(name);
        const Evidence e = extractEvidence(pageInput(body));
        ASSERT_FALSE(e.links.empty());
        // Only the last link is compared because the second row also yields the /in link before
        // it. Equality covers address, rel and anchor text, so text leaking in from the deep part
        // would show.
        EXPECT_EQ(e.links.back(), (LinkEvidence{"http://example.com/", {"ugc"}, "示例"}));
    }
}

// Random tag soup: where links end in mis-nested markup the two readings may cut anchor texts differently, and
// table foster-parenting may move links in the tree, but which links exist and what they carry must agree.
TEST(LargePage, TagSoupGivesTheSameLinksEitherWay) {
    // The pieces include unquoted and single-quoted attributes, a host spelled with the character
    // reference for "m", stray quotes and brackets, unclosed comments and raw-text elements, and
    // the byte 0xFF, which never occurs in valid UTF-8.
    const std::vector<std::string> pieces = {"<a href=\"http://example.com/\">",
                                             "<a href=http://example.com/x rel=nofollow>",
                                             "<a href='http://o.test/'>",
                                             "<a href=\"http://exa&#109;ple.com/\">",
                                             "</a>",
                                             "<!--",
                                             "-->",
                                             "<script>",
                                             "</script>",
                                             "<p>",
                                             "</p>",
                                             "<div>",
                                             "</div>",
                                             "<td>",
                                             "</td>",
                                             "<tr>",
                                             "</tr>",
                                             "<table>",
                                             "</table>",
                                             "<li>",
                                             "</li>",
                                             "\"",
                                             "'",
                                             "=",
                                             " ",
                                             "text ",
                                             "示例",
                                             "&amp;",
                                             "<b>",
                                             "</b>",
                                             "<i>",
                                             "</i>",
                                             "<title>",
                                             "</title>",
                                             "<textarea>",
                                             "</textarea>",
                                             "<meta name=robots content=nofollow>",
                                             "<",
                                             ">",
                                             "/",
                                             "\xFF",
                                             "example.com",
                                             "<!doctype html>",
                                             "<br>",
                                             "<img src=x>",
                                             "<form>",
                                             "<button>",
                                             "<h1>",
                                             "</h1>",
                                             "<font>",
                                             "</font>"};
    // Drops what the two readings may differ in, the anchor texts and the order of links, and
    // leaves everything else to be compared. It takes the record by value, so the caller's copy
    // keeps its texts for the JSON check.
    const auto comparable = [](Evidence e) {
        for (LinkEvidence& link : e.links) link.anchorText.clear();
        std::sort(e.links.begin(), e.links.end(), [](const LinkEvidence& a, const LinkEvidence& b) {
            return std::tie(a.href, a.rel) < std::tie(b.href, b.rel);
        });
        return e;
    };
    // Each seed gives one body of 5 to 64 pieces. The trace prints the body itself, so a failure
    // can be replayed without the generator.
    for (unsigned seed = 0; seed < 500; ++seed) {
        std::mt19937 random(seed);
        std::string body;
        const unsigned count = 5 + random() % 60;
        for (unsigned i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
        SCOPED_TRACE(body);
        const Evidence condensed = extractEvidence(pageInput(body));
        EXPECT_EQ(comparable(condensed), comparable(extractEvidence(pageInput(body), ParseScope::WholePage)));
        // The untouched record goes through JSON and back and must compare equal, including anchor
        // texts taken from bodies with broken markup or invalid bytes.
        EXPECT_EQ(evidenceFromJson(toJson(condensed)), condensed);
    }
}

}  // namespace
