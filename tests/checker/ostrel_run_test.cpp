// runOstrel called in-process, where the limits can be made short enough to reach the time-out and
// size-cap paths.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "checker/ostrel.h"
#include "tests/checker/engine_support.h"
#include "tests/support/local_server.h"

namespace {

using namespace std::chrono_literals;

// Links to the host that the tests pass as their own URL, so a page holding this anchor gives the
// verdict "1" once it has been downloaded.
const std::string LINK = "<a href=\"http://mysite.example/\">partner</a>";

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Passes one argument, the page URL and the own URL joined by a backtick, and catches both streams
// in strings so that a test can compare the complete output, not just part of it.
RunResult runWith(const std::string& argument, const RunOptions& options) {
    const std::vector<std::string> args{argument};
    std::ostringstream out, err;
    const int exitCode = runOstrel(args, out, err, options);
    return {exitCode, out.str(), err.str()};
}

// Short limits, so a failing path ends in about a second.
RunOptions quickOptions() {
    RunOptions options;
    options.limits.connectTimeout = 1000ms;
    options.limits.connectRetryDelay = 10ms;
    // One retry after a 10 ms pause keeps the retry path in play while adding almost nothing to a
    // test's length.
    options.limits.connectRetries = 1;
    options.limits.stallTimeout = 1s;
    return options;
}

// A check that fails still counts as a finished run: "-1" and "-12" are expected with exit code 0
// and an empty error stream, so the verdict line is what tells the cases apart.
void expectVerdict(const RunResult& run, const std::string& verdict) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, verdict + "\n");
    EXPECT_EQ(run.err, "");
}

class OstrelRun : public ::testing::Test {
protected:
    // Keeps a proxy named in the environment from standing between the run and the loopback
    // servers. The last argument makes the call replace a value that is already set.
    void SetUp() override { ::setenv("no_proxy", "*", 1); }
};

TEST_F(OstrelRun, FailedFrameworkStartUpWritesTheMessageToStandardErrorAndExitsWithOne) {
    RunOptions options;
    // With start-up reported as failed, the run has to end before any check: the empty standard
    // output below shows that not even a failure verdict is printed.
    options.startUp = [] { return false; };
    const RunResult run = runWith("http://127.0.0.1:1/`mysite.example", options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Fatal Error: MFC initialization failed\n");
}

TEST_F(OstrelRun, SessionThatCannotBeOpenedGivesMinus12WithoutNetworkAccess) {
    LocalServer server;
    server.page("/linked", LINK);
    server.start();
    // A redirect limit the HTTP library refuses leaves no session to check with.
    RunOptions options;
    // The page itself does hold the link, so "-12" can only come from the session, and the empty
    // request list proves that the failure came before the first fetch.
    options.limits.maxRedirects = -2;
    expectVerdict(runWith(server.url("/linked") + "`mysite.example", options), "-12");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OstrelRun, ServerThatAcceptsAndNeverAnswersFailsTheProbe) {
    // Holding the connection open until the client leaves means that only the client's own stall
    // limit, one second here, can end the wait. Returning early would test a closed connection
    // instead.
    RawServer server([](RawServer& self, int fd) {
        self.readRequestHead(fd);
        self.waitForPeerClose(fd);
    });
    expectVerdict(runWith(server.url("/") + "`mysite.example", quickOptions()), "-1");
    // A silent server is not a failed connect: the request is not sent again.
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(OstrelRun, ConnectionThatIsNeverAcceptedTimesOut) {
    // A listening socket whose one-place queue is taken: the kernel drops further connection
    // attempts, so a connect waits until its time-out.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which lets the kernel choose a free one;
    // getsockname then reads the chosen port back into the same structure for the connect and the
    // URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int queued = ::socket(AF_INET, SOCK_STREAM, 0);
    // This connect succeeds although nobody calls accept, because the kernel completes the
    // handshake by itself. The socket must stay open until the run is over, or the place in the
    // queue would no longer be taken.
    ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    RunOptions options = quickOptions();
    // The whole time-out is spent waiting here, so it is cut from 1000 ms to 300 ms to keep the
    // test short even if the connect is tried again.
    options.limits.connectTimeout = 300ms;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    expectVerdict(runWith(url + "`mysite.example", options), "-1");
    ::close(queued);
    ::close(listener);
}

TEST_F(OstrelRun, RefusedConnectionFailsTheProbe) {
    // A port that was bound and let go again: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The port has to be read before the socket is closed, since the closed descriptor could no
    // longer tell which one the kernel had picked.
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    expectVerdict(runWith(url + "`mysite.example", quickOptions()), "-1");
}

TEST_F(OstrelRun, ProbeHangsUpAfterTheHeadersWithoutReadingTheBody) {
    // Written by the server's handler while the test thread is busy in runWith, hence atomic.
    std::atomic<bool> probeHungUp{false};
    RawServer server([&](RawServer& self, int fd) {
        self.readRequestHead(fd);
        // The count already includes the connection being handled, so 1 means the probe and
        // anything later the download.
        if (self.connectionsAccepted() == 1) {
            // Promises far more body than it sends: a probe that read the body would stall here.
            self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(1000, 'x'));
            probeHungUp = self.waitForPeerClose(fd);
        } else {
            // The length matches the body exactly, so the download completes without waiting for
            // the connection to close.
            self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(LINK.size()) + "\r\n\r\n" + LINK);
        }
    });
    expectVerdict(runWith(server.url("/page") + "`mysite.example", quickOptions()), "1");
    EXPECT_TRUE(probeHungUp);
    // One connection for the probe and one for the download: a retry of either would raise the
    // count.
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(OstrelRun, ReplyThatTricklesEndsAtTheTotalTimeLimit) {
    RawServer server(trickleAfterTheProbe);
    RunOptions options = quickOptions();
    // The limit must exceed the 1 s stall time for the test to tell the two apart: at one byte per
    // 100 ms, some 15 bytes arrive before the total limit strikes.
    options.limits.totalTimeout = 1500ms;  // the stall limit never strikes: a byte comes every 100 ms
    expectVerdict(runWith(server.url("/") + "`mysite.example", options), "-1");
    // A second connection shows that the probe passed and that the "-1" comes from the download.
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(OstrelRun, DownloadStopsAtTheBodyCapAndChecksWhatItRead) {
    LocalServer server;
    server.get("/endless", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
            // The offset counts the bytes already sent, so the link goes out first and filler
            // follows. The provider never marks the body as done; it stops when a write fails
            // because the client has gone.
            const std::string chunk = offset == 0 ? LINK : std::string(16384, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    // The link starts at byte 102400, past the 65536-byte cap of one row and well inside the
    // 1048576-byte cap of the other.
    server.page("/late", std::string(100 * 1024, 'x') + LINK);
    server.start();

    struct Row {
        const char* name;
        std::string path;
        std::size_t cap;
        std::string verdict;
    };
    // Reaching the cap is not an error in itself: the part that was read is judged like a whole
    // page. The last two rows fetch the same page, so only the cap can explain their different
    // verdicts.
    const Row rows[] = {
        {"link before the cap of an endless body", "/endless", 64 * 1024, "1"},
        {"link beyond the cap", "/late", 64 * 1024, "-1"},
        {"the same page under a larger cap", "/late", 1024 * 1024, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunOptions options = quickOptions();
        options.limits.maxBodyBytes = row.cap;
        expectVerdict(runWith(server.url(row.path) + "`mysite.example", options), row.verdict);
    }
}

}  // namespace
