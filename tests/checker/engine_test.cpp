// Many checks at once through one engine against servers on 127.0.0.1.
#include "checker/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "checker/transfer.h"
#include "corelib/checker_protocol.h"
#include "evidence/evidence.h"
#include "tests/checker/engine_support.h"
#include "tests/support/local_server.h"

namespace {

// Fixture for the engine tests. SetUp only registers routes; a test that uses the shared server
// starts it itself, while some bring a server of their own and leave this one unstarted.
class Engine : public EngineTestBase {
protected:
    void SetUp() override {
        // Every check may hold a connection at once; the default pool would queue them.
        server.http().new_task_queue = [] { return new httplib::ThreadPool(64); };
        server.page("/linked", LINKED_PAGE);
        server.page("/nofollow", NOFOLLOW_PAGE);
        server.page("/unlinked", "<a href=\"http://other.example/\">other</a>");
        server.page("/gone", LINKED_PAGE, 404);
        server.redirect("/moved", "/linked");
        server.redirect("/found", "/linked", 302);
        server.get("/held", [this](const httplib::Request&, httplib::Response& response) {
            // Probe and download both come through here. Once opened the gate stays open, so a
            // download that follows its probe does not wait again.
            gate.pass();
            response.set_content(LINKED_PAGE, "text/html");
        });
    }

    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const LocalServer::Request& request : server.requests()) count += request.path == path;
        return count;
    }

    EngineOptions options() const {
        // The usual time limits: the test server's short listen queue can make a connect wait a
        // second for a resent SYN, and a held reply must not stall out while the others connect.
        EngineOptions options;
        // A shorter pause between connect attempts keeps the refused-port row quick.
        options.limits.connectRetryDelay = std::chrono::milliseconds(10);
        return options;
    }

    // Declared before the server and so destroyed after it, because the /held handler uses the
    // gate.
    Gate gate;
    LocalServer server;
};

// The verdict is a VERDICT_ constant or, where the HTTP status itself is the answer, that status,
// such as 302 or 404.
struct Row {
    const char* name;
    std::string partnerUrl;
    int verdict;
};

// Builds the rows from the server's address; both callers start the server first.
std::vector<Row> mixedRows(const LocalServer& server) {
    return {
        {"linked", server.url("/linked"), VERDICT_LINKED},
        {"nofollow", server.url("/nofollow"), VERDICT_NOFOLLOW},
        {"not found", server.url("/unlinked"), VERDICT_NOT_FOUND},
        {"404", server.url("/gone"), 404},
        {"301 to a linked page", server.url("/moved"), VERDICT_LINKED},
        {"302", server.url("/found"), 302},
        {"refused port", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", VERDICT_NOT_FOUND},
        {"host that does not resolve", "http://no-such-host.invalid/page", VERDICT_BAD_DOMAIN},
        {"host the URL parser refuses", "http://bad host/page", VERDICT_BAD_DOMAIN},
        {"empty partner URL", "", VERDICT_NO_ARGUMENT},
        // The shared parser reads the URL: a zero byte does not cut it short to a page that exists.
        {"zero byte in the URL", server.url("/linked") + std::string(1, '\0') + "/x", VERDICT_NOT_FOUND},
        {"empty host", "http:///linked", VERDICT_BAD_DOMAIN},
    };
}

TEST_F(Engine, ManyChecksAtOnceEachGetTheirOwnVerdict) {
    server.start();
    const std::vector<Row> rows = mixedRows(server);
    constexpr std::size_t CHECKS = 50;
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    // Ids run round the twelve rows: id 13 takes row 1, nofollow. With 50 checks, rows 0 and 1 are
    // used five times and the others four, so verdicts mixed up between concurrent checks show.
    for (std::uint64_t id = 0; id < CHECKS; ++id)
        engine.submit({id, rows[id % rows.size()].partnerUrl, OWN_URL, false});
    ASSERT_TRUE(outcomes.waitFor(CHECKS));
    const std::map<std::uint64_t, int> verdicts = outcomes.verdicts();
    // Repeated ids share one map entry, so a missing check shows here even if another was
    // delivered twice.
    ASSERT_EQ(verdicts.size(), CHECKS);
    for (std::uint64_t id = 0; id < CHECKS; ++id) {
        SCOPED_TRACE(std::string(rows[id % rows.size()].name) + ", check " + std::to_string(id));
        EXPECT_EQ(verdicts.at(id), rows[id % rows.size()].verdict);
    }
    EXPECT_EQ(outcomes.all().size(), CHECKS);  // one outcome each, none twice
}

TEST_F(Engine, ServerThatHoldsItsReplyDoesNotHoldTheOthers) {
    server.start();
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    // Id 1000 lies outside the row indexes, so the held check cannot share a map entry with the
    // others.
    engine.submit({1000, server.url("/held"), OWN_URL, false});
    // The others are submitted only once the held request is inside its handler; otherwise they
    // might finish before it got there and the test would show nothing.
    ASSERT_TRUE(gate.waitForWaiting(1));
    const std::vector<Row> rows = mixedRows(server);
    for (std::uint64_t id = 0; id < rows.size(); ++id) engine.submit({id, rows[id].partnerUrl, OWN_URL, false});
    ASSERT_TRUE(outcomes.waitFor(rows.size()));
    EXPECT_EQ(outcomes.verdicts().count(1000), 0u);  // still held, while every other one is in
    gate.open();
    ASSERT_TRUE(outcomes.waitFor(rows.size() + 1));
    EXPECT_EQ(outcomes.verdicts().at(1000), VERDICT_LINKED);
}

TEST_F(Engine, EvidenceComesOnlyWithTheChecksThatAskForIt) {
    server.start();
    struct EvidenceRow {
        const char* name;
        std::string path;
        bool wanted;
        int finalStatus;  // in the record, when there is one
    };
    // The ids are indexes into this table. A 404 is settled by the probe, so its record exists but
    // has final status 0 and no links.
    const EvidenceRow rows[] = {
        {"linked page, record asked for", "/linked", true, 200},
        {"linked page, no record", "/linked", false, 0},
        {"404, record asked for", "/gone", true, 0},
        {"redirect to a linked page, record asked for", "/moved", true, 200},
    };
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    for (std::uint64_t id = 0; id < std::size(rows); ++id)
        engine.submit({id, server.url(rows[id].path), OWN_URL, rows[id].wanted});
    ASSERT_TRUE(outcomes.waitFor(std::size(rows)));
    for (const CheckOutcome& outcome : outcomes.all()) {
        // Outcomes may arrive in another order than the checks were submitted, so the id finds the
        // row.
        const EvidenceRow& row = rows[outcome.id];
        SCOPED_TRACE(row.name);
        if (!row.wanted) {
            EXPECT_FALSE(outcome.evidence.has_value());
            continue;
        }
        ASSERT_TRUE(outcome.evidence.has_value());
        EXPECT_EQ(outcome.evidence->finalStatus, row.finalStatus);
        EXPECT_EQ(outcome.evidence->links.size(), row.finalStatus == 200 ? 1u : 0u);
    }
    EXPECT_EQ(outcomes.verdicts(), (std::map<std::uint64_t, int>{{0, 1}, {1, 1}, {2, 404}, {3, 1}}));
}

struct ChainStep {
    const char* name;
    std::string partnerUrl;
    bool wantEvidence;
    int verdict;
};

// Runs `count` checks one after another, each submitted by the receiver from within the outcome of
// the one before; what arrived, in order.
std::vector<CheckOutcome> chainOf(const EngineOptions& options, const std::vector<ChainStep>& steps,
                                  std::uint64_t count) {
    Outcomes outcomes;
    std::atomic<CheckEngine*> chained{nullptr};
    const auto submitStep = [&](CheckEngine& engine, std::uint64_t id) {
        const ChainStep& step = steps[id % steps.size()];
        engine.submit({id, step.partnerUrl, OWN_URL, step.wantEvidence});
    };
    const auto collect = outcomes.sink();
    CheckEngine engine(options, [&](CheckOutcome outcome) {
        const std::uint64_t next = outcome.id + 1;
        collect(std::move(outcome));
        if (next < count) submitStep(*chained.load(), next);
    });
    chained = &engine;
    submitStep(engine, 0);
    EXPECT_TRUE(outcomes.waitFor(count));
    return outcomes.all();
}

// A receiver may submit the next check from within an outcome, whichever way the outcome was made:
// a small page's record where it arrived, a large page's on an evidence thread, a check that ends
// before it starts.
TEST_F(Engine, AReceiverThatSubmitsFromWithinItsOutcomeKeepsTheChainGoing) {
    server.page("/large", "<!--" + std::string(64 * 1024, 'x') + "-->" + LINKED_PAGE);
    server.start();
    const std::vector<ChainStep> mixed = {
        {"small page with its record", server.url("/linked"), true, VERDICT_LINKED},
        {"empty partner URL", "", true, VERDICT_NO_ARGUMENT},
        {"large page with its record", server.url("/large"), true, VERDICT_LINKED},
        {"small page, no record", server.url("/linked"), false, VERDICT_LINKED},
        {"empty partner URL again", "", false, VERDICT_NO_ARGUMENT},
    };
    constexpr std::uint64_t CHECKS = 15;
    const std::vector<CheckOutcome> all = chainOf(options(), mixed, CHECKS);
    ASSERT_EQ(all.size(), CHECKS);
    for (std::uint64_t id = 0; id < CHECKS; ++id) {
        const ChainStep& step = mixed[id % mixed.size()];
        SCOPED_TRACE(std::string(step.name) + ", check " + std::to_string(id));
        EXPECT_EQ(all[id].id, id);  // in chain order
        EXPECT_EQ(all[id].verdict, step.verdict);
        if (step.wantEvidence && step.verdict == VERDICT_LINKED) {
            ASSERT_TRUE(all[id].evidence.has_value());
            EXPECT_EQ(all[id].evidence->links.size(), 1u);
        }
    }
}

TEST_F(Engine, ProbeWithoutABodyLeavesItsConnectionToTheDownload) {
    // Every request on one connection: a 301 without a body for the page, then the page at its target.
    RawServer keepAlive([](RawServer& self, int fd) {
        // An empty head ends the loop; until then the handler stays on the same connection, which
        // is what lets the count below be 1.
        for (std::string head = self.readRequestHead(fd); !head.empty(); head = self.readRequestHead(fd)) {
            const std::string reply = head.starts_with("GET /target ")
                                          ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(LINKED_PAGE.size()) +
                                                "\r\n\r\n" + LINKED_PAGE
                                          : "HTTP/1.1 301 Moved\r\nLocation: /target\r\nContent-Length: 0\r\n\r\n";
            if (!self.sendAll(fd, reply)) return;
        }
    });
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    engine.submit({1, keepAlive.url("/page"), OWN_URL, false});
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.verdicts().at(1), VERDICT_LINKED);
    EXPECT_EQ(keepAlive.connectionsAccepted(), 1);
}

TEST_F(Engine, ProbeReadsASmallBodyToKeepItsConnectionAndDropsALargeOne) {
    // The probe's body never holds the link, the download's always does: the verdict is the download's.
    struct Row {
        const char* name;
        std::string probeReply;
        int connections;
    };
    // These 19 bytes are counted by hand below: as 13, hexadecimal, in the chunked row and as
    // Content-Length 19 in the 301 row. A change of the text has to change both.
    const std::string unlinked = "<p>no link here</p>";
    const Row rows[] = {
        {"small body with a length", okReply(unlinked), 1},
        {"small chunked body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n" + unlinked + "\r\n0\r\n\r\n", 1},
        {"small body on a 301", "HTTP/1.1 301 Moved\r\nLocation: /page\r\nContent-Length: 19\r\n\r\n" + unlinked, 1},
        {"body past the bound", okReply(std::string(PROBE_DRAIN_BYTES + 1, 'x')), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counts across connections, each served by its own thread, hence atomic. The first
        // request gets the row's probe reply and later ones the linked page; it is declared before
        // the server whose handler uses it.
        std::atomic<int> requests{0};
        ConcurrentServer keepAlive([&](ConcurrentServer& self, int fd, const std::string&) {
            return self.sendAll(fd, requests++ == 0 ? row.probeReply : okReply(LINKED_PAGE));
        });
        Outcomes outcomes;
        CheckEngine engine(options(), outcomes.sink());
        engine.submit({1, keepAlive.url("/"), OWN_URL, false});
        ASSERT_TRUE(outcomes.waitFor(1));
        EXPECT_EQ(outcomes.verdicts().at(1), VERDICT_LINKED);
        // One connection means the download reused the probe's; two means the probe's was dropped
        // with its oversized body.
        EXPECT_EQ(keepAlive.connections(), row.connections);
    }
}

TEST_F(Engine, PerHostCapQueuesRequestsWithoutSpendingTheirTime) {
    constexpr auto LATENCY = std::chrono::milliseconds(150);
    ConcurrentServer slow([&](ConcurrentServer& self, int fd, const std::string&) {
        std::this_thread::sleep_for(LATENCY);
        return self.sendAll(fd, okReply(LINKED_PAGE));
    });
    EngineOptions capped = options();
    capped.perHost = 2;
    // 20 checks of two requests over two connections take 20 x 150 ms; each request alone is far
    // below the total time.
    capped.limits.totalTimeout = 8 * LATENCY;
    capped.limits.connectTimeout = 4 * LATENCY;
    capped.limits.connectRetries = 0;
    constexpr std::size_t CHECKS = 20;
    Outcomes outcomes;
    CheckEngine engine(capped, outcomes.sink());
    for (std::uint64_t id = 0; id < CHECKS; ++id)
        engine.submit({id, slow.url("/p" + std::to_string(id)), OWN_URL, false});
    ASSERT_TRUE(outcomes.waitFor(CHECKS));
    for (const auto& [id, verdict] : outcomes.verdicts()) EXPECT_EQ(verdict, VERDICT_LINKED) << "check " << id;
    // The server's own peak count shows the cap from outside the engine.
    EXPECT_LE(slow.mostAtOnce(), 2);
    EXPECT_EQ(engine.connectRetries(), 0u);
}

TEST_F(Engine, AbandonDropsEveryCheckInFlightAndDeliversNothingOfThem) {
    server.start();
    constexpr int HELD = 10;
    Outcomes outcomes;
    CheckEngine engine(options(), outcomes.sink());
    // Even ids ask for evidence and odd ones do not, so both kinds of check are abandoned.
    for (std::uint64_t id = 0; id < HELD; ++id) engine.submit({id, server.url("/held"), OWN_URL, id % 2 == 0});
    ASSERT_TRUE(gate.waitForWaiting(HELD));
    engine.abandon();
    // The gate opens after abandon(), so the held replies reach an engine that has already given
    // up their checks.
    gate.open();
    // A check submitted afterwards runs as usual, probe and download.
    engine.submit({1000, server.url("/held"), OWN_URL, true});
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.verdicts(), (std::map<std::uint64_t, int>{{1000, VERDICT_LINKED}}));
    // The abandoned checks went no further than their probes.
    EXPECT_EQ(requestsFor("/held"), HELD + 2u);
}

TEST_F(Engine, DestroyingTheEngineWithChecksInFlightDeliversNothing) {
    server.start();
    Outcomes outcomes;
    {
        CheckEngine engine(options(), outcomes.sink());
        for (std::uint64_t id = 0; id < 5; ++id) engine.submit({id, server.url("/held"), OWN_URL, true});
        // Makes sure the five probes are under way when the engine goes out of scope at the end of
        // this block.
        ASSERT_TRUE(gate.waitForWaiting(5));
    }
    // Opened after the engine is gone, to let the waiting handlers finish instead of sitting out
    // the gate's time limit while the server stops.
    gate.open();
    EXPECT_TRUE(outcomes.all().empty());
}

}  // namespace
