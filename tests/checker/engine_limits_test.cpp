// The engine's limits, shortened through CheckLimits: connect retries, stalled and endless replies,
// and the byte budget that page bodies share.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "checker/engine.h"
#include "corelib/checker_protocol.h"
#include "evidence/evidence.h"
#include "list/evidence_json.h"
#include "tests/checker/engine_support.h"
#include "tests/support/local_server.h"

namespace {

using namespace std::chrono_literals;

class EngineLimits : public EngineTestBase {};

// Runs one check to its end; the engine's retry count comes back beside the verdict.
std::pair<int, std::size_t> checkOnce(const std::string& partnerUrl, const CheckLimits& limits) {
    Outcomes outcomes;
    EngineOptions options;
    options.limits = limits;
    CheckEngine engine(options, outcomes.sink());
    engine.submit({7, partnerUrl, OWN_URL, false});
    if (!outcomes.waitFor(1)) return {0, 0};
    return {outcomes.all().front().verdict, engine.connectRetries()};
}

// A listening socket whose one-place queue is taken: further connects wait for their time-out.
struct FullQueue {
    FullQueue() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address);
        url = "http://127.0.0.1:" + std::to_string(port) + "/";
    }
    ~FullQueue() {
        ::close(queued);
        ::close(listener);
    }
    int port = 0;
    int listener = listenOnLoopback(0, port);
    int queued = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string url;
};

TEST_F(EngineLimits, OnlyAFailedConnectIsTriedAgainAndAtMostRetriesTimes) {
    RawServer silent([](RawServer& self, int fd) {
        self.readRequestHead(fd);
        self.waitForPeerClose(fd);
    });
    FullQueue fullQueue;
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    struct Row {
        const char* name;
        std::string url;
        int retries;
        std::size_t retried;
    };
    const Row rows[] = {
        {"refused, three retries", refused, 3, 3},
        {"refused, no retries", refused, 0, 0},
        {"connect time-out, two retries", fullQueue.url, 2, 2},
        {"connected but silent: not a connect failure", silent.url("/"), 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CheckLimits limits = quickLimits();
        limits.connectRetries = row.retries;
        limits.connectTimeout = 200ms;
        const auto [verdict, retried] = checkOnce(row.url, limits);
        EXPECT_EQ(verdict, VERDICT_NOT_FOUND);
        EXPECT_EQ(retried, row.retried);
    }
    EXPECT_EQ(silent.connectionsAccepted(), 1);
}

TEST_F(EngineLimits, ReplyThatTricklesEndsAtTheTotalTimeLimit) {
    RawServer server(trickleAfterTheProbe);
    CheckLimits limits = quickLimits();
    limits.totalTimeout = 1500ms;  // the stall limit of 1 s never strikes: a byte comes every 100 ms
    EXPECT_EQ(checkOnce(server.url("/"), limits).first, VERDICT_NOT_FOUND);
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(EngineLimits, ReplyThatStallsEndsAtTheStallLimit) {
    RawServer server([](RawServer& self, int fd) {
        self.readRequestHead(fd);
        if (self.connectionsAccepted() == 1) {
            self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<a href=\"http://mysite.example/\">");
        self.waitForPeerClose(fd);
    });
    EXPECT_EQ(checkOnce(server.url("/"), quickLimits()).first, VERDICT_NOT_FOUND);
}

TEST_F(EngineLimits, OnceARedirectAnswersItsSlowBodyIsNoConnectFailure) {
    // Every request for /page is answered with a 301 whose body is what the row says.
    struct Row {
        const char* name;
        std::string location;
        std::function<bool(ConcurrentServer&, int)> body;  // false: the connection is done
        std::chrono::milliseconds totalTimeout;
        std::string outcome;
        int pageRequests;  // the probe and every attempt of the download
        std::size_t retried;
    };
    constexpr int RETRIES = 3;
    const std::string announced = "Content-Length: 200000\r\n\r\n";
    const Row rows[] = {
        {"body that trickles past the total time", "/target",
         [](ConcurrentServer& self, int fd) {
             for (;;) {
                 if (!self.sendAll(fd, "x")) return false;
                 std::this_thread::sleep_for(50ms);
             }
         },
         1500ms, "timeout", 2, 0},
        {"body that stops coming", "/target",
         [](ConcurrentServer& self, int fd) {
             self.sendAll(fd, "xxxxxxxxxx");
             char byte;
             while (::recv(fd, &byte, 1, 0) > 0) {
             }
             return false;
         },
         10s, "stalled", 2, 0},
        // The next hop's connection is a connection of its own: failing it is a failed connect.
        {"redirect to a port that refuses", "http://127.0.0.1:" + std::to_string(closedPort()) + "/",
         [](ConcurrentServer&, int) { return true; }, 10s, "refused", 2 + RETRIES, RETRIES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> pageRequests{0};
        const bool empty = row.location.starts_with("http:");
        ConcurrentServer server([&](ConcurrentServer& self, int fd, const std::string& head) {
            if (!head.starts_with("GET /page ")) return self.sendAll(fd, okReply(LINKED_PAGE));
            ++pageRequests;
            const std::string headers = "HTTP/1.1 301 Moved\r\nLocation: " + row.location + "\r\n";
            if (empty) return self.sendAll(fd, headers + "Content-Length: 0\r\n\r\n");
            return self.sendAll(fd, headers + announced) && row.body(self, fd);
        });
        EngineOptions options;
        options.limits = quickLimits();
        options.limits.connectRetries = RETRIES;
        options.limits.totalTimeout = row.totalTimeout;
        Outcomes outcomes;
        CheckEngine engine(options, outcomes.sink());
        engine.submit({1, server.url("/page"), OWN_URL, false});
        ASSERT_TRUE(outcomes.waitFor(1));
        const CheckOutcome outcome = outcomes.all().front();
        EXPECT_EQ(outcome.verdict, VERDICT_NOT_FOUND);
        EXPECT_EQ(outcomeCode(outcome.outcome), row.outcome);
        EXPECT_EQ(pageRequests, row.pageRequests);
        EXPECT_EQ(engine.connectRetries(), row.retried);
    }
}

TEST_F(EngineLimits, LimitTheHttpLibraryRefusesLeavesNoSession) {
    LocalServer server;
    server.page("/linked", LINKED_PAGE);
    server.start();
    CheckLimits limits = quickLimits();
    limits.maxRedirects = -2;
    EXPECT_EQ(checkOnce(server.url("/linked"), limits).first, VERDICT_NO_SESSION);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(EngineLimits, BodiesShareTheBudgetAndAllComplete) {
    constexpr std::size_t PAGE = 256 * 1024;
    const std::string page = std::string(PAGE, 'x') + LINKED_PAGE;
    LocalServer server;
    server.http().new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.page("/big", page);
    server.start();

    constexpr std::size_t CHECKS = 12;
    EngineOptions options;
    options.limits = quickLimits();
    options.limits.maxBodyBytes = 2 * PAGE;
    options.bodyBudget = PAGE + PAGE / 2;  // less than two bodies
    Outcomes outcomes;
    CheckEngine engine(options, outcomes.sink());
    for (std::uint64_t id = 0; id < CHECKS; ++id) engine.submit({id, server.url("/big"), OWN_URL, id % 3 == 0});
    ASSERT_TRUE(outcomes.waitFor(CHECKS));
    for (const auto& [id, verdict] : outcomes.verdicts()) EXPECT_EQ(verdict, VERDICT_LINKED) << "check " << id;
    EXPECT_LE(engine.peakBodyBytes(), options.bodyBudget + options.limits.maxBodyBytes);
    EXPECT_GE(engine.peakBodyBytes(), page.size());
    // Every body is given back before its outcome is out.
    EXPECT_EQ(engine.heldBodyBytes(), 0u);
}

TEST_F(EngineLimits, DownloadsPausedForATinyBudgetAllResume) {
    // One body at a time: every other download pauses at its first bytes and waits for the one
    // ahead of it, whose record frees its body on an evidence thread. One connection to the server
    // keeps a single download waiting at a time, and pages of many sizes make some of them pause
    // just as the body ahead is freed. A pause that missed that release would wait for ever.
    constexpr std::size_t PIECE = 8 * 1024;
    ConcurrentServer server([&](ConcurrentServer& self, int fd, const std::string& head) {
        const int noDelay = 1;  // the pieces go out as they are written
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        const long number = std::atol(head.c_str() + std::string_view("GET /p").size());
        const std::string page = std::string((1 + number % 32) * PIECE, 'x') + LINKED_PAGE;
        if (!self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n"))
            return false;
        for (std::size_t at = 0; at < page.size(); at += PIECE) {
            if (!self.sendAll(fd, std::string_view(page).substr(at, PIECE))) return false;
            std::this_thread::yield();
        }
        return true;
    });
    EngineOptions options;
    options.limits.connectRetryDelay = 10ms;
    options.bodyBudget = 1;
    options.perHost = 1;
#ifdef __SANITIZE_THREAD__
    // Every record costs many times more there, and the pauses and resumes still come by the hundred.
    constexpr std::uint64_t CHECKS = 200;
#else
    constexpr std::uint64_t CHECKS = 800;
#endif
    // Checks without a partner end at once; a stream of them keeps the network thread waking up, as
    // a run's new checks do, so that releases also come while a round is under way.
    constexpr std::uint64_t INSTANT = std::uint64_t{1} << 40;
    Outcomes outcomes;
    std::atomic<bool> stopping{false};
    const auto sink = outcomes.sink();
    CheckEngine engine(options, [&](CheckOutcome outcome) {
        if (outcome.id < INSTANT) sink(std::move(outcome));
    });
    std::thread wakes([&] {
        for (std::uint64_t id = INSTANT; !stopping; ++id) {
            engine.submit({id, "", OWN_URL, false});
            std::this_thread::sleep_for(50us);
        }
    });
    for (std::uint64_t id = 0; id < CHECKS; ++id)
        engine.submit({id, server.url("/p" + std::to_string(id)), OWN_URL, true});
    // A minute without any check ending is a hang; a slow machine only takes longer.
    std::size_t ended = 0;
    while (ended < CHECKS && outcomes.waitFor(ended + 1)) ended = outcomes.all().size();
    stopping = true;
    wakes.join();
    ASSERT_EQ(ended, CHECKS) << "checks that ended";
    for (const auto& [id, verdict] : outcomes.verdicts()) EXPECT_EQ(verdict, VERDICT_LINKED) << "check " << id;
    EXPECT_EQ(engine.heldBodyBytes(), 0u);
}

TEST_F(EngineLimits, DownloadPausedForTheBudgetDoesNotSpendItsTotalTime) {
    // Pages of 2 MB go out at 4 MB/s, and only as fast as they are read: a download paused for the
    // budget holds its server back, so the three downloads, one after the other, take about 1.5 s.
    constexpr std::size_t PAGE = 2 << 20;
    constexpr std::size_t PIECE = 64 * 1024;
    const std::string page = std::string(PAGE - LINKED_PAGE.size(), 'x') + LINKED_PAGE;
    ConcurrentServer server([&](ConcurrentServer& self, int fd, const std::string&) {
        // A small send buffer of its own keeps the kernel from taking the page in while nobody reads.
        const int sendBuffer = PIECE;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        if (!self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(PAGE) + "\r\n\r\n")) return false;
        for (std::size_t at = 0; at < PAGE; at += PIECE) {
            if (!self.sendAll(fd, std::string_view(page).substr(at, PIECE))) return false;
            std::this_thread::sleep_for(16ms);
        }
        return true;
    });
    EngineOptions options;
    options.limits = quickLimits();
    options.limits.totalTimeout = 900ms;   // one download's own time is about 0.5 s
    options.bodyBudget = PAGE + PAGE / 2;  // one body at a time
    Outcomes outcomes;
    CheckEngine engine(options, outcomes.sink());
    for (std::uint64_t id = 0; id < 3; ++id) engine.submit({id, server.url("/p" + std::to_string(id)), OWN_URL, false});
    ASSERT_TRUE(outcomes.waitFor(3));
    for (const auto& [id, verdict] : outcomes.verdicts()) EXPECT_EQ(verdict, VERDICT_LINKED) << "check " << id;
    EXPECT_LE(engine.peakBodyBytes(), options.bodyBudget + PAGE);
}

TEST_F(EngineLimits, ANameIsAskedAboutOnceBeforeTheCheckConnects) {
    LocalServer server;
    server.page("/linked", LINKED_PAGE);
    server.start();
    const std::string port = std::to_string(server.port());
    const LookupAnswer here{0, {"127.0.0.1"}};
    struct Row {
        const char* name;
        std::string host;
        std::vector<LookupAnswer> answers;  // one a lookup, the last again; none: the system's resolver
        std::string outcome;
        int lookups;
    };
    const Row rows[] = {
        {"the system says the name does not exist", "no-such-host.invalid", {}, "dns-not-found", 0},
        {"no such name", "no-such-host.invalid", {{EAI_NONAME, {}}}, "dns-not-found", 1},
        {"no address for the name", "no-such-host.invalid", {{EAI_NODATA, {}}}, "dns-not-found", 1},
        {"failed for now, and again", "no-such-host.invalid", {{EAI_AGAIN, {}}}, "dns-failed", 2},
        {"resolver failure, twice", "no-such-host.invalid", {{EAI_FAIL, {}}}, "dns-failed", 2},
        {"failed for now, then no such name",
         "no-such-host.invalid",
         {{EAI_AGAIN, {}}, {EAI_NONAME, {}}},
         "dns-not-found",
         2},
        {"failed for now, then found", "partner.invalid", {{EAI_AGAIN, {}}, here}, "linked", 2},
        // Only the resolver knows the name: the HTTP library connects to what it said.
        {"found", "partner.invalid", {here}, "linked", 1},
        {"found, an IPv6 address where nothing listens first",
         "partner.invalid",
         {{0, {"::1", "127.0.0.1"}}},
         "linked",
         1},
        // The HTTP library's own resolver would find this name: it is not asked.
        {"the resolver's no is the answer", "localhost", {{EAI_NONAME, {}}}, "dns-not-found", 1},
        {"an address is not looked up", "127.0.0.1", {{EAI_NONAME, {}}}, "linked", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> lookups{0};
        std::mutex mutex;
        std::vector<std::string> asked;
        EngineOptions options;
        options.limits = quickLimits();
        if (!row.answers.empty()) {
            options.lookup = [&](const std::string& host) {
                std::lock_guard lock(mutex);
                asked.push_back(host);
                return row.answers[std::min(asked.size(), row.answers.size()) - 1];
            };
        }
        Outcomes outcomes;
        CheckEngine engine(options, outcomes.sink());
        engine.submit({1, "http://" + row.host + ":" + port + "/linked", OWN_URL, false});
        ASSERT_TRUE(outcomes.waitFor(1));
        const CheckOutcome outcome = outcomes.all().front();
        EXPECT_EQ(outcomeCode(outcome.outcome), row.outcome);
        EXPECT_EQ(outcome.verdict, row.outcome == "linked" ? VERDICT_LINKED : VERDICT_BAD_DOMAIN);
        if (!row.answers.empty()) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(asked, std::vector<std::string>(row.lookups, row.host));
        }
        EXPECT_EQ(engine.connectRetries(), 0u);
    }
}

}  // namespace
