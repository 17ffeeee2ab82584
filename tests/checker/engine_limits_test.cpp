// The engine's limits, shortened through CheckLimits: connect retries, stalled and endless replies,
// and the byte budget that page bodies share.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "checker/engine.h"
#include "corelib/checker_protocol.h"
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
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        ::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address);
        url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    }
    ~FullQueue() {
        ::close(queued);
        ::close(listener);
    }
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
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

}  // namespace
