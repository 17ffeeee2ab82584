#include "checker/link_verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "checker/page_text.h"
#include "corelib/checker_protocol.h"

namespace {

std::string pad(std::size_t n) { return std::string(n, 'x'); }

const std::string OWN = "mysite.example";

struct Row {
    const char* name;
    std::string page;
    std::string own;
    int verdict;
};

TEST(LinkVerdict, LooksAtTheFirstOccurrenceAndTheWindowAroundIt) {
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
    }
}

}  // namespace
