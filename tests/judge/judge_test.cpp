#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/judge/corpus.h"
#include "tests/support/test_files.h"

namespace {

// Every generated page, read by the browser with scripts off and by the evidence: each disagreement is a failure
// of its own, named by page, own URL and what differs. Without the browser this fails and says how to get it.
// Where the evidence parts from the browser on purpose, and why. Each must still show, so the table follows the code.
struct Accepted {
    const char* page;
    const char* what;  // the start of Disagreement::what
    const char* why;
};
constexpr Accepted kAccepted[] = {
    {"misnested", "", "one tag is one link: the copies a parser makes of an unclosed <a> are not counted again"},
    {"link-across-body-end", "link", "anchor text only: the HTML parser ends the link's text at </body></html>"},
    {"rel-spellings", "link", "a vertical tab in rel reads as U+FFFD; the token is no nofollow either way"},
    {"unlabeled-utf8", "link", "a page without a label that is valid UTF-8 is read as UTF-8, not the browser's "
                               "locale fallback (windows-1252 here), which garbles every anchor"},
    {"select-link", "whole page", "the whole-page parse drops <a> in <select> as older parsers do; the condensed "
                                  "reading the product uses keeps it, as this browser does"},
};

bool accepted(const Disagreement& d) {
    return std::any_of(std::begin(kAccepted), std::end(kAccepted), [&](const Accepted& a) {
        return d.page == a.page && d.what.starts_with(a.what);
    });
}

TEST(JudgeTest, EvidenceReadsGeneratedPagesAsTheBrowserDoes) {
    const std::vector<JudgePage> pages = generatedPages();
    const JudgeRun run = judgePages(pages);
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.pages, pages.size());
    for (const Disagreement& d : run.disagreements)
        if (!accepted(d)) ADD_FAILURE() << describe(d);
    for (const Accepted& a : kAccepted)
        EXPECT_TRUE(std::any_of(run.disagreements.begin(), run.disagreements.end(),
                                [&](const Disagreement& d) { return d.page == a.page && d.what.starts_with(a.what); }))
            << a.page << " no longer parts from the browser (" << a.why << "): take it out of the table";
}

std::vector<std::string> reported(const JudgePage& page, const BrowserPage& browser) {
    std::vector<std::string> what;
    for (const Disagreement& d : comparePage(page, browser)) what.push_back(d.what);
    std::sort(what.begin(), what.end());
    return what;
}

// The comparison itself, on readings given by hand for a page whose evidence is plain: the faithful reading gives
// nothing to report, each changed one the difference it holds.
TEST(JudgeTest, ComparisonReportsEachDifference) {
    const JudgePage page =
        htmlPage("hand", "http://www.partner.test/x.html", "text/html; charset=utf-8",
                 document("", "<a href=\"http://mysite.test/\" rel=\"nofollow\">My  Site</a>"), {"mysite.test"});
    BrowserPage faithful;
    faithful.url = faithful.finalUrl = page.url;
    faithful.mentionText = "http://mysite.test/\nMy  Site";
    const BrowserLink link{"a",     "http://mysite.test/", "http://mysite.test/", {"NoFollow"}, "My Site",
                           "http:", "mysite.test"};
    faithful.links = {link};
    EXPECT_EQ(reported(page, faithful), std::vector<std::string>{});

    BrowserPage otherText = faithful;
    otherText.links[0].text = "My Site!";
    EXPECT_EQ(reported(page, otherText), std::vector<std::string>{"link 1"});

    BrowserPage followed = faithful;
    followed.links[0].rel = {"noopener"};
    EXPECT_EQ(reported(page, followed), (std::vector<std::string>{"link 1", "outcome"}));

    BrowserPage twoLinks = faithful;
    twoLinks.links.push_back(link);
    twoLinks.links[1].rel.clear();
    EXPECT_EQ(reported(page, twoLinks), (std::vector<std::string>{"links", "outbound", "outcome"}));
}

TEST(JudgeTest, PageFolderKeepsWhatWasWritten) {
    TempFolder folder;
    const std::vector<JudgePage> pages = generatedPages();
    std::string error;
    ASSERT_TRUE(writePageFolder(folder.path(), pages, error)) << error;
    std::vector<JudgePage> read = readPageFolder(folder.path(), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(read.size(), pages.size());
    std::map<std::string, const JudgePage*> byName;
    for (const JudgePage& page : read) byName[page.name] = &page;
    for (const JudgePage& page : pages) {
        SCOPED_TRACE(page.name);
        ASSERT_TRUE(byName.count(page.name));
        const JudgePage& back = *byName[page.name];
        EXPECT_EQ(back.url, page.url);
        EXPECT_EQ(back.headers, page.headers);
        EXPECT_EQ(back.body, page.body);
        EXPECT_EQ(back.ownUrls, page.ownUrls);
    }
}

}  // namespace
