/*
 * Pins down the verdict that a search for the own URL in a page gives, including how far around
 * the first match the nofollow marker counts. Hand-made pages probe the window's edges byte by
 * byte, first through linkVerdict on plain text and then through pageTextOf, which turns line ends
 * into CR LF. Random bodies finally compare bodyVerdict with that two-step route, so a change to
 * one of them that the other does not follow shows up.
 */
#include "checker/link_verdict.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "checker/page_text.h"
#include "corelib/checker_protocol.h"

namespace {

// Filler that sets the exact offset of a match.
std::string pad(std::size_t n) { return std::string(n, 'x'); }

const std::string OWN = "mysite.example";

struct Row {
    const char* name;
    std::string page;
    std::string own;
    int verdict;
};

TEST(LinkVerdict, LooksAtTheFirstOccurrenceAndTheWindowAroundIt) {
    // The marker is 8 bytes long, so with 12 bytes of filler the match stands at 20 and the
    // look-behind is skipped. One byte in front moves it to 21, with the marker starting at 1,
    // exactly 20 back. With 13 bytes of filler the match is at 21 and the marker at 0, 21 back and
    // out of reach.
    const Row rows[] = {
        {"own URL absent", "<a href=\"http://other.example/\">", OWN, VERDICT_NOT_FOUND},
        {"empty page", "", OWN, VERDICT_NOT_FOUND},
        {"other letter case in the page", "<a href=\"http://MySite.Example/\">", OWN, VERDICT_NOT_FOUND},
        {"plain link", "<p>partners</p><a href=\"http://mysite.example/\">us</a>", OWN, VERDICT_LINKED},
        {"match at position 0", OWN + " rel=nofollow>", OWN, VERDICT_LINKED},
        {"match at 20 skips the window", "nofollow" + pad(12) + OWN + "\">", OWN, VERDICT_LINKED},
        {"match at 21 sees nofollow 20 bytes back",
         "x"
         "nofollow" +
             pad(12) + OWN + "\">",
         OWN, VERDICT_NOFOLLOW},
        {"nofollow starting 21 bytes back is not seen", "nofollow" + pad(13) + OWN + "\">", OWN, VERDICT_LINKED},
        {"rel after href inside the tag", pad(30) + "<a href=\"http://mysite.example/\" rel=\"nofollow\">", OWN,
         VERDICT_NOFOLLOW},
        {"rel just before href", pad(30) + "<a rel=\"nofollow\" href=\"" + OWN + "\">", OWN, VERDICT_NOFOLLOW},
        {"nofollow after the tag's >", pad(30) + "<a href=\"http://mysite.example/\">nofollow</a>", OWN,
         VERDICT_LINKED},
        {"marker in capitals", pad(30) + "<a href=\"http://mysite.example/\" rel=\"NOFOLLOW\">", OWN, VERDICT_LINKED},
        {"marker in mixed case", pad(30) + "<a href=\"http://mysite.example/\" rel=\"NoFollow\">", OWN, VERDICT_LINKED},
        {"no > after the match", pad(30) + "nofollow " + OWN + " nofollow", OWN, VERDICT_LINKED},
        {"own URL holding nofollow", pad(30) + "nofollow.example>", "nofollow.example", VERDICT_NOFOLLOW},
        {"only the first occurrence counts (plain first)",
         pad(30) + "<a href=\"http://mysite.example/\">" + "<a href=\"http://mysite.example/\" rel=\"nofollow\">", OWN,
         VERDICT_LINKED},
        {"only the first occurrence counts (nofollow first)",
         pad(30) + "<a href=\"http://mysite.example/\" rel=\"nofollow\">" + "<a href=\"http://mysite.example/\">", OWN,
         VERDICT_NOFOLLOW},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(linkVerdict(row.page, row.own), row.verdict);
    }
}

// The look-behind counts page-text bytes, where every line end is CR LF.
TEST(LinkVerdict, CountsEachLineEndOfTheBodyAsTwoBytes) {
    // With CR LF the match in the first two rows stands at 1 + 8 + 2 + 10 = 21 and the marker at
    // 1, 20 back. One more byte of filler makes it 21 back.
    const Row rows[] = {
        {"LF body: nofollow 20 page bytes back",
         "y"
         "nofollow\n" +
             pad(10) + OWN + ">",
         OWN, VERDICT_NOFOLLOW},
        {"CR LF body: the same",
         "y"
         "nofollow\r\n" +
             pad(10) + OWN + ">",
         OWN, VERDICT_NOFOLLOW},
        // Were the line end one byte, "nofollow" would still start exactly 20 bytes back here.
        {"LF body: 21 page bytes back is out",
         "y"
         "nofollow\n" +
             pad(11) + OWN + ">",
         OWN, VERDICT_LINKED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(linkVerdict(pageTextOf(row.page), row.own), row.verdict);
        EXPECT_EQ(bodyVerdict(row.page, row.own), row.verdict);
    }
}

// The body's verdict skips the page text only where that changes nothing: over bodies made of line
// ends, zero bytes, the marker, the own URL and tag ends in every order, it agrees with the verdict
// over the page text.
TEST(LinkVerdict, BodyVerdictAgreesWithTheVerdictOverThePageText) {
    using namespace std::string_literals;
    // The s suffix matters for the zero byte: as a plain literal it would become an empty string.
    const std::string pieces[] = {"x", "xxxxxxx", "\n", "\r\n", "\r", "\0"s, "nofollow", OWN, ">", "\n\n"};
    // A fixed seed makes a failing run repeat.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), count(0, 14);
    int fastPaths = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string body;
        for (std::size_t n = count(random); n > 0; --n) body += pieces[piece(random)];
        SCOPED_TRACE(::testing::PrintToString(body));
        ASSERT_EQ(bodyVerdict(body, OWN), linkVerdict(pageTextOf(body), OWN));
        // Counts bodies without CR or zero byte that hold the own URL; a bare LF is allowed.
        fastPaths += body.find_first_of("\r\0"s) == std::string::npos && body.find(OWN) != std::string::npos;
    }
    EXPECT_GT(fastPaths, 1000);  // the bodies reached the path that skips the page text
}

}  // namespace
