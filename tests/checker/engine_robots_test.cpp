// robots.txt through the engine: asked for once per server, its replies read as RFC 9309 says, and no
// check waits for it longer than its own time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "checker/engine.h"
#include "corelib/checker_protocol.h"
#include "evidence/evidence.h"
#include "list/evidence_json.h"
#include "tests/checker/engine_support.h"
#include "tests/support/local_server.h"

namespace {

using namespace std::chrono_literals;

class EngineRobots : public EngineTestBase {
protected:
    EngineOptions options() const {
        EngineOptions options;
        options.limits.connectRetryDelay = 10ms;
        return options;
    }

    static CheckRequest request(std::uint64_t id, const std::string& url) {
        CheckRequest r{id, url, OWN_URL, true};
        r.robots = true;
        return r;
    }

    static RobotsTxtEvidence robotsOf(const CheckOutcome& outcome) {
        EXPECT_TRUE(outcome.evidence.has_value());
        return outcome.evidence ? outcome.evidence->robotsTxt : RobotsTxtEvidence{};
    }

    static std::size_t robotsRequests(const LocalServer& server) {
        std::size_t count = 0;
        for (const LocalServer::Request& r : server.requests()) count += r.path == "/robots.txt";
        return count;
    }
};

// One server a row: what its robots.txt reply makes of the page /page.
TEST_F(EngineRobots, RepliesReadAsTheRfcSays) {
    const struct {
        const char* name;
        int status;
        std::string body;
        int redirects;  // hops before the file
        RobotsTxtEvidence robots;
    } rows[] = {
        {"a rule for the page",
         200,
         "User-agent: *\nDisallow: /page\n",
         0,
         {"disallowed", 200, {"*", "Baiduspider", "Googlebot"}, {"/page", "/page", "/page"}}},
        {"five redirects are followed",
         200,
         "User-agent: Googlebot\nDisallow: /\n",
         5,
         {"disallowed", 200, {"Googlebot"}, {"/"}}},
        {"more than five: no file", 200, "User-agent: *\nDisallow: /\n", 6, {"allowed", 301}},
        {"401 is no file", 401, "User-agent: *\nDisallow: /\n", 0, {"allowed", 401}},
        {"403 is no file", 403, "", 0, {"allowed", 403}},
        {"410 is no file", 410, "", 0, {"allowed", 410}},
        {"429 says nothing of the file", 429, "", 0, {"unknown", 429}},
        {"503 says nothing of the file", 503, "User-agent: *\nDisallow: /\n", 0, {"unknown", 503}},
        {"a page of HTML holds no rule", 200, "<html><body>Disallow: /page</body></html>", 0, {"allowed", 200}},
        {"binary garbage holds no rule",
         200,
         std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe:/", 20),
         0,
         {"allowed", 200}},
    };
    std::vector<std::unique_ptr<LocalServer>> servers;
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto& server = *servers.emplace_back(std::make_unique<LocalServer>());
        server.page("/page", LINKED_PAGE);
        const std::string file = "/robots.txt";
        for (int hop = 0; hop < rows[i].redirects; ++hop)
            server.redirect(hop ? "/hop" + std::to_string(hop) : file, "/hop" + std::to_string(hop + 1));
        server.page(rows[i].redirects ? "/hop" + std::to_string(rows[i].redirects) : file, rows[i].body, rows[i].status,
                    "text/plain");
        server.start();
        engine.submit(request(i, server.url("/page")));
    }
    ASSERT_TRUE(outcomes.waitFor(std::size(rows)));
    for (const CheckOutcome& outcome : outcomes.all()) {
        SCOPED_TRACE(rows[outcome.id].name);
        EXPECT_EQ(outcome.verdict, VERDICT_LINKED) << "robots.txt changes no verdict";
        EXPECT_EQ(robotsOf(outcome), rows[outcome.id].robots);
        EXPECT_EQ(robotsRequests(*servers[outcome.id]), 1u);
    }
}

// The file applies where the crawler is sent on the same server, too.
TEST_F(EngineRobots, ARedirectOnTheServerIsJudgedWhereItLeads) {
    LocalServer server;
    server.page("/robots.txt", "User-agent: Baiduspider\nDisallow: /hidden/\n", 200, "text/plain");
    server.redirect("/links", "/hidden/links");
    server.page("/hidden/links", LINKED_PAGE);
    server.start();
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    engine.submit(request(1, server.url("/links")));
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(robotsOf(outcomes.all().front()), (RobotsTxtEvidence{"disallowed", 200, {"Baiduspider"}, {"/hidden/"}}));
}

// A server whose robots.txt closes everything, once the gate opens.
class HeldRobots : public EngineRobots {
protected:
    void SetUp() override {
        server.get("/robots.txt", [this](const httplib::Request&, httplib::Response& response) {
            gate.pass();
            response.set_content("User-agent: *\nDisallow: /\n", "text/plain");
        });
        server.page("/a", LINKED_PAGE);
        server.page("/b", LINKED_PAGE);
        server.start();
    }
    void TearDown() override { gate.open(); }

    Gate gate;  // before the server: it outlives the handlers that wait at it
    LocalServer server;
};

// The checks that dropped out while waiting are never heard of; the file they asked for is kept for
// the server.
TEST_F(HeldRobots, AbandonedChecksWaitingForTheFileStayQuiet) {
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    for (std::uint64_t id = 0; id < 4; ++id) engine.submit(request(id, server.url(id % 2 ? "/a" : "/b")));
    ASSERT_TRUE(gate.waitForWaiting(1));
    engine.abandon();
    EXPECT_TRUE(outcomes.all().empty());
    engine.submit(request(10, server.url("/a")));
    gate.open();
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.all().size(), 1u) << "only the check submitted after abandon()";
    EXPECT_EQ(outcomes.all().front().id, 10u);
    EXPECT_EQ(robotsOf(outcomes.all().front()).state, ROBOTS_DISALLOWED) << "the file the abandoned ones asked for";
    EXPECT_EQ(robotsRequests(server), 1u);
}

// A file that does not come keeps nobody longer than its own time: it is unknown, for every check of
// the server.
TEST_F(HeldRobots, AFileThatDoesNotComeInTimeIsUnknown) {
    EngineOptions held = options();
    held.limits.robotsTimeout = 500ms;
    Outcomes outcomes;
    CheckEngine engine(held, outcomes.sink());
    engine.submit(request(1, server.url("/a")));
    engine.submit(request(2, server.url("/b")));
    ASSERT_TRUE(outcomes.waitFor(2));
    for (const CheckOutcome& outcome : outcomes.all()) {
        EXPECT_EQ(outcome.verdict, VERDICT_LINKED);
        EXPECT_EQ(robotsOf(outcome), (RobotsTxtEvidence{"unknown", 0}));
    }
    EXPECT_EQ(robotsRequests(server), 1u);
}

// With one connection a server, the file's request takes its turn like any other.
TEST_F(EngineRobots, TheFileKeepsToTheServersConnections) {
    ConcurrentServer server([](ConcurrentServer& self, int fd, const std::string& head) {
        const bool file = head.starts_with("GET /robots.txt ");
        return self.sendAll(fd, okReply(file ? "User-agent: *\nDisallow: /p3\n" : LINKED_PAGE));
    });
    EngineOptions one = options();
    one.perHost = 1;
    Outcomes outcomes;
    CheckEngine engine(one, outcomes.sink());
    for (std::uint64_t id = 0; id < 6; ++id) engine.submit(request(id, server.url("/p" + std::to_string(id))));
    ASSERT_TRUE(outcomes.waitFor(6));
    EXPECT_LE(server.mostAtOnce(), 1);
    for (const CheckOutcome& outcome : outcomes.all())
        EXPECT_EQ(robotsOf(outcome).state, outcome.id == 3 ? ROBOTS_DISALLOWED : ROBOTS_ALLOWED) << outcome.id;
}

// Without a record there is nothing to say it in: no file is asked for.
TEST_F(EngineRobots, OnlyChecksThatKeepARecordAsk) {
    LocalServer server;
    server.page("/page", LINKED_PAGE);
    server.start();
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    CheckRequest bare = request(1, server.url("/page"));
    bare.wantEvidence = false;
    CheckRequest unasked = request(2, server.url("/page"));
    unasked.robots = false;
    engine.submit(bare);
    engine.submit(unasked);
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(robotsRequests(server), 0u);
    for (const CheckOutcome& outcome : outcomes.all()) EXPECT_EQ(outcome.verdict, VERDICT_LINKED);
}

}  // namespace
