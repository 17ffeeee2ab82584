// Every way a check can end, named: what the server did against the verdict and the outcome its
// record carries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checker/engine.h"
#include "corelib/checker_protocol.h"
#include "evidence/evidence.h"
#include "tests/checker/engine_support.h"
#include "tests/support/local_server.h"

using namespace std::chrono_literals;

namespace {

// Served with both 403 and 200, so the tests show that the wall is recognised by its content and
// not by the status alone.
const std::string CHALLENGE_PAGE =
    "<!DOCTYPE html><html><head><title>Just a moment...</title></head><body>"
    "<script src=\"/cdn-cgi/challenge-platform/h/b/orchestrate/chl_page/v1\"></script></body></html>";

// Answers the probe at once and without a body; what the download gets is `download`'s to say.
RawServer::Handler afterTheProbe(std::function<void(RawServer&, int)> download) {
    // The handler keeps its own copy of the callable because it outlives this call. The probe's
    // reply closes its connection, which forces the download onto a new one; that is what makes
    // the connection count a reliable way to tell the two requests apart.
    return [download](RawServer& self, int fd) {
        self.readRequestHead(fd);
        if (self.connectionsAccepted() == 1) {
            self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        download(self, fd);
    };
}

// The trailing underscore keeps the fixture's name apart from Outcomes, the collector used inside
// the test body.
class Outcomes_ : public EngineTestBase {};

TEST_F(Outcomes_, EveryWayACheckEndsIsNamed) {
    LocalServer server;
    server.http().new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.page("/linked", LINKED_PAGE);
    server.page("/nofollow", NOFOLLOW_PAGE);
    server.page("/text", "<p>Visit mysite.example some day</p>");
    server.page("/unlinked", "<a href=\"http://other.example/\">other</a>");
    server.page("/gone", "gone", 404);
    server.page("/broken", "oops", 500);
    server.page("/forbidden-wall", CHALLENGE_PAGE, 403);
    server.page("/wall", CHALLENGE_PAGE);
    server.page("/busy", "slow down", 429);
    server.redirect("/moved-away", "/gone");
    server.redirect("/loop", "/loop");
    server.start();
    LocalServer tls(LocalServer::Scheme::Https);  // its CA is not trusted here
    tls.page("/linked", LINKED_PAGE);
    tls.start();

    RawServer reset(afterTheProbe([](RawServer& self, int fd) {
        self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<html><body>half a page");
    }));
    RawServer stalled(afterTheProbe([](RawServer& self, int fd) {
        self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<html>");
        self.waitForPeerClose(fd);
    }));
    RawServer trickle(trickleAfterTheProbe);
    RawServer garbage([](RawServer& self, int fd) {
        self.readRequestHead(fd);
        self.sendAll(fd, "this is not HTTP\r\n\r\n");
    });

    // Only the two rows about time get short limits: a load that slows the test servers must not
    // turn a 404 into "stalled".
    enum class Clock { Generous, ShortStall, ShortTotal };
    struct Row {
        const char* name;
        std::string url;
        int verdict;
        std::string outcome;
        Clock clock = Clock::Generous;
    };
    const Row rows[] = {
        {"linked", server.url("/linked"), VERDICT_LINKED, "linked"},
        {"nofollow", server.url("/nofollow"), VERDICT_NOFOLLOW, "nofollow"},
        {"own URL only as text", server.url("/text"), VERDICT_LINKED, "text-only"},
        {"page without the link", server.url("/unlinked"), VERDICT_NOT_FOUND, "missing"},
        {"404", server.url("/gone"), 404, "http-404"},
        {"500", server.url("/broken"), 500, "http-500"},
        {"redirect to a 404", server.url("/moved-away"), VERDICT_NOT_FOUND, "http-404"},
        {"redirect loop", server.url("/loop"), VERDICT_NOT_FOUND, "too-many-redirects"},
        {"403 with a challenge page", server.url("/forbidden-wall"), 403, "blocked-403"},
        {"challenge page served as 200", server.url("/wall"), VERDICT_NOT_FOUND, "blocked"},
        {"429", server.url("/busy"), 429, "blocked-429"},
        {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", VERDICT_NOT_FOUND, "refused"},
        {"closed mid-body", reset.url("/"), VERDICT_NOT_FOUND, "reset"},
        {"no byte for the stall time", stalled.url("/"), VERDICT_NOT_FOUND, "stalled", Clock::ShortStall},
        {"bytes trickle past the total time", trickle.url("/"), VERDICT_NOT_FOUND, "timeout", Clock::ShortTotal},
        {"reply that is not HTTP", garbage.url("/"), VERDICT_NOT_FOUND, "bad-reply"},
        {"certificate not trusted", tls.url("/linked"), VERDICT_NOT_FOUND, "tls"},
        {"name that does not exist", "http://no-such-host.invalid/", VERDICT_BAD_DOMAIN, "dns-not-found"},
        {"GBK bytes in the host", "http://\xC5\xF3\xD3\xD1.example/", VERDICT_BAD_DOMAIN, "dns-not-found"},
        {"international name that does not exist", "http://\xE4\xBD\xA0\xE5\xA5\xBD.invalid/", VERDICT_BAD_DOMAIN,
         "dns-not-found"},
        {"host the parser refuses", "http://bad host/", VERDICT_BAD_DOMAIN, "dns-not-found"},
    };

    auto optionsFor = [](Clock clock) {
        EngineOptions options;
        options.limits = quickLimits();
        options.limits.stallTimeout = clock == Clock::ShortStall ? 1s : 30s;
        options.limits.totalTimeout = clock == Clock::ShortTotal ? 4s : 60s;
        return options;
    };
    Outcomes outcomes;
    CheckEngine generous(optionsFor(Clock::Generous), outcomes.sink());
    CheckEngine shortStall(optionsFor(Clock::ShortStall), outcomes.sink());
    CheckEngine shortTotal(optionsFor(Clock::ShortTotal), outcomes.sink());
    for (std::uint64_t id = 0; id < std::size(rows); ++id) {
        CheckEngine& engine = rows[id].clock == Clock::ShortStall   ? shortStall
                              : rows[id].clock == Clock::ShortTotal ? shortTotal
                                                                    : generous;
        engine.submit({id, rows[id].url, OWN_URL, true});
    }
    ASSERT_TRUE(outcomes.waitFor(std::size(rows)));
    for (const CheckOutcome& outcome : outcomes.all()) {
        const Row& row = rows[outcome.id];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome.verdict, row.verdict);
        ASSERT_TRUE(outcome.evidence.has_value());
        EXPECT_EQ(outcomeCode(outcome.evidence->outcome), row.outcome);
    }
}

}  // namespace

namespace {

class Politeness : public EngineTestBase {};

// A server that asks to come back in a second is asked once more; one that asks for longer than a
// check waits gets its 429 counted. The User-Agent is the one the run was given.
TEST_F(Politeness, ARetryAfterWithinTheCheckIsWaitedOutAndTheAgentIsTheRunsOwn) {
    LocalServer server;
    // The handlers run on the server's threads, so the counter is atomic and the list of agents is
    // guarded by the mutex.
    std::atomic<int> busyAnswers{0};
    std::mutex seen;
    std::vector<std::string> agents;
    server.get("/busy-once", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(seen);
            agents.push_back(request.get_header_value("User-Agent"));
        }
        // The increment yields the old value, so only the first request sees 0 and is told to
        // wait; each later one gets the linked page.
        if (busyAnswers++ == 0) {
            response.status = 429;
            response.set_header("Retry-After", "1");
            return;
        }
        response.set_content(LINKED_PAGE, "text/html");
    });
    server.get("/busy-long", [&](const httplib::Request&, httplib::Response& response) {
        // A 503 with Retry-After is treated as a refusal to serve, like a 429: the expected
        // outcome is "blocked-503", not "http-503". Its 120 seconds are longer than a check waits,
        // so the status itself becomes the verdict.
        response.status = 503;
        response.set_header("Retry-After", "120");
    });
    server.start();
    // The limits stay at their defaults here, unlike in the test above, so the one-second wait has
    // to fit into an ordinary check.
    EngineOptions options;
    options.userAgent = "TarnwellTest/1.0 (+http://127.0.0.1/)";
    Outcomes outcomes;
    CheckEngine engine(options, outcomes.sink());
    engine.submit({1, server.url("/busy-once"), OWN_URL, true});
    engine.submit({2, server.url("/busy-long"), OWN_URL, true});
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(outcomes.verdicts(), (std::map<std::uint64_t, int>{{1, VERDICT_LINKED}, {2, 503}}));
    for (const CheckOutcome& outcome : outcomes.all())
        EXPECT_EQ(outcomeCode(outcome.outcome), outcome.id == 1 ? "linked" : "blocked-503");
    // The list was filled on the server's threads, so it is read under the same lock.
    std::lock_guard lock(seen);
    // The count is asserted first because the loop below would also pass on an empty list. Three
    // entries mean that the wait cost one extra probe and no extra download.
    ASSERT_EQ(agents.size(), 3u) << "the probe that was told to wait, the probe again, the download";
    for (const std::string& agent : agents) EXPECT_EQ(agent, options.userAgent);
}

}  // namespace
