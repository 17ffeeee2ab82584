// The real Ostrel, run the way the window runs it, against pages on 127.0.0.1: the evidence
// record arrives on its own channel and the verdict on standard output stays what it was.
#include <gtest/gtest.h>

#include "evidence/evidence.h"
#include "list/evidence_json.h"
#include "run/CCheckThread.h"
#include "tests/support/local_server.h"

namespace {

struct Checked {
    std::string output;
    // Empty when the checker delivered no record, which the tests tell apart from a record that
    // holds no links.
    std::optional<Evidence> evidence;
};

Checked check(const std::string& url, const std::string& own, bool wantEvidence = true) {
    std::string record;
    Checked result;
    // A null pointer asks for no record at all, so the same page can be checked with and without
    // the evidence channel.
    result.output = CCheckThread::RunCommand(OSTREL_PATH, url + "`" + own, 0, {}, wantEvidence ? &record : nullptr);
    if (!record.empty()) result.evidence = evidenceFromJson(record);
    return result;
}

class EvidenceChannel : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one server and must not change its pages.
    // The routes are registered before start(), so no request can meet a half-filled table.
    static void SetUpTestSuite() {
        ::setenv("no_proxy", "*", 1);
        server = new LocalServer;
        server->page("/linked", R"(<p>友情链接</p><a rel="sponsored" href="https://www.MySite.example/">我的站</a>)",
                     200, "text/html; charset=utf-8");
        // GBK page whose charset only its meta tag names: anchor text "我的站" in GBK bytes.
        server->page("/gbk", "<meta charset=gbk><a href=\"http://mysite.example\">\xCE\xD2\xB5\xC4\xD5\xBE</a>", 200,
                     "text/html");
        // The mixed case in the name and the content is deliberate: the directive has to be
        // recognised whatever its case.
        server->page("/robots", R"(<meta name="Robots" content="NOINDEX, NoFollow"><a href="http://mysite.example/">x</a>)");
        server->get("/header-robots", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Robots-Tag", "nofollow");
            res.set_content(R"(<a href="http://mysite.example/">x</a>)", "text/html");
        });
        // The address stands only inside an HTML comment, so a search of the bytes finds it
        // although the page has no such link.
        server->page("/comment", "<!-- <a href=\"http://mysite.example/\">old</a> --><p>bye</p>");
        server->page("/plain", R"(<a href="http://mysite.example/">mine</a>)");
        server->get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            // Leads back to the same server under another host name, which is enough to count as a
            // different domain. The port is asked for when the request arrives, after the server
            // has started.
            res.set_redirect("http://localhost:" + std::to_string(server->port()) + "/plain", 301);
        });
        server->start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static LocalServer* server;
};
LocalServer* EvidenceChannel::server = nullptr;

TEST_F(EvidenceChannel, RecordsStandBesideAnUnchangedVerdict) {
    struct Row {
        const char* path;
        // The byte search and the record may disagree: "/linked" gives -1 although the record
        // holds a link, and "/comment" gives 1 although nothing there counts.
        const char* verdict;  // what the byte search says, evidence or not
        const char* standing;
        bool counts;
    } rows[] = {
        {"/linked", "-1\n", "sponsored", false},  // "MySite" in capitals: the byte search misses it
        {"/gbk", "1\n", "正常", true},
        {"/robots", "1\n", "页面禁止跟踪", false},
        {"/header-robots", "1\n", "页面禁止跟踪", false},
        {"/comment", "1\n", "仅文本", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const Checked with = check(server->url(row.path), "mysite.example");
        const Checked without = check(server->url(row.path), "mysite.example", false);
        EXPECT_EQ(with.output, row.verdict);
        // Each page is fetched twice, once per mode, and both runs must print the same bytes.
        EXPECT_EQ(without.output, row.verdict) << "the record never changes the verdict";
        ASSERT_TRUE(with.evidence.has_value());
        EXPECT_EQ(with.evidence->probeStatus, 200);
        EXPECT_EQ(with.evidence->finalStatus, 200);
        EXPECT_EQ(linkStanding(*with.evidence), row.standing);
        EXPECT_EQ(linkCounts(*with.evidence), row.counts);
        EXPECT_FALSE(without.evidence.has_value());
    }
}

// The same anchor text comes from two encodings, one named only by a meta tag and the other by the
// Content-Type header, and must end up as identical UTF-8.
TEST_F(EvidenceChannel, AnchorTextIsDecodedFromThePagesCharset) {
    const Checked gbk = check(server->url("/gbk"), "mysite.example");
    ASSERT_TRUE(gbk.evidence.has_value());
    ASSERT_EQ(gbk.evidence->links.size(), 1u);
    EXPECT_EQ(gbk.evidence->links[0].anchorText, "我的站");
    const Checked utf8 = check(server->url("/linked"), "mysite.example");
    ASSERT_TRUE(utf8.evidence.has_value());
    ASSERT_EQ(utf8.evidence->links.size(), 1u);
    EXPECT_EQ(utf8.evidence->links[0].anchorText, "我的站");
    EXPECT_EQ(utf8.evidence->links[0].rel, std::vector<std::string>{"sponsored"});
}

TEST_F(EvidenceChannel, RedirectsAreFollowedIntoTheRecord) {
    const Checked moved = check(server->url("/elsewhere"), "mysite.example");
    EXPECT_EQ(moved.output, "1\n");
    ASSERT_TRUE(moved.evidence.has_value());
    // The probe keeps the status of the first answer, while the final status belongs to the page
    // reached after following the redirect.
    EXPECT_EQ(moved.evidence->probeStatus, 301);
    EXPECT_EQ(moved.evidence->finalStatus, 200);
    EXPECT_EQ(moved.evidence->finalUrl, "http://localhost:" + std::to_string(server->port()) + "/plain");
    // The chain includes the address that was asked for, so a single redirect gives two entries.
    ASSERT_EQ(moved.evidence->redirectChain.size(), 2u);
    EXPECT_EQ(moved.evidence->redirectChain[0], server->url("/elsewhere"));
    EXPECT_EQ(linkStanding(*moved.evidence), "跳转到其他域名");
}

// A value the user left in the environment reaches no checker: without a record asked for, the
// checker gets no variable; with one, it gets the worker's own descriptor.
TEST_F(EvidenceChannel, AStrayVariableInTheEnvironmentIsNotPassedOn) {
    // Descriptors 0 to 2 are the standard streams. A checker that took the value 1 at its word
    // would write its record into standard output and spoil the verdict compared below.
    for (const char* value : {"0", "1", "2", "7"}) {
        SCOPED_TRACE(value);
        ::setenv("OSTREL_EVIDENCE_FD", value, 1);
        const Checked without = check(server->url("/plain"), "mysite.example", false);
        const Checked with = check(server->url("/plain"), "mysite.example");
        ::unsetenv("OSTREL_EVIDENCE_FD");
        // The variable is already unset here, so a failing assertion cannot leave it behind for
        // later tests.
        EXPECT_EQ(without.output, "1\n");
        EXPECT_FALSE(without.evidence.has_value());
        EXPECT_EQ(with.output, "1\n");
        ASSERT_TRUE(with.evidence.has_value());
        EXPECT_EQ(with.evidence->finalStatus, 200);
    }
}

TEST_F(EvidenceChannel, NoRecordWithoutAPage) {
    // The ".invalid" domain is reserved and never resolves, so the check fails at the name lookup
    // and does not depend on any outside host.
    const Checked bad = check("http://partner.invalid/", "mysite.example");
    EXPECT_EQ(bad.output, "-2\n");
    // The argument is then just "`mysite.example". The checker prints -11 for the missing partner
    // and ends without a record.
    const Checked empty = check("", "mysite.example");
    EXPECT_EQ(empty.output, "-11\n");
    EXPECT_FALSE(empty.evidence.has_value());
}

}  // namespace
