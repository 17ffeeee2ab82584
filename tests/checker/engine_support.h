#pragma once

#include "tests/support/local_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "checker/engine.h"

// Collects what an engine delivers, from whichever engine thread delivers it.
class Outcomes {
public:
    std::function<void(CheckOutcome)> sink();
    // Waits until `count` outcomes arrived in all; false when they did not within a minute (a hang).
    bool waitFor(std::size_t count);
    std::vector<CheckOutcome> all() const;
    std::map<std::uint64_t, int> verdicts() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<CheckOutcome> m_outcomes;
};

// A gate that holds server handlers until the test opens it, and counts who waits at it.
class Gate {
public:
    void pass();  // from a handler: counts itself and waits until open
    bool waitForWaiting(int count);
    void open();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// A socket listening on a free port of 127.0.0.1 with this backlog; its port goes to `port`.
int listenOnLoopback(int backlog, int& port);

// A bare HTTP/1.1 server on 127.0.0.1 that serves every connection on a thread of its own and keeps
// it for as many requests as come. `reply` writes the whole reply to a request head (it may wait or
// write in pieces); false closes the connection. Counts connections, and the most open at once.
class ConcurrentServer {
public:
    using Reply = std::function<bool(ConcurrentServer& self, int fd, const std::string& head)>;

    explicit ConcurrentServer(Reply reply);
    ~ConcurrentServer();
    ConcurrentServer(const ConcurrentServer&) = delete;
    ConcurrentServer& operator=(const ConcurrentServer&) = delete;

    std::string url(std::string_view path) const;
    int connections() const { return m_accepted; }
    int mostAtOnce() const { return m_most; }
    bool sendAll(int fd, std::string_view bytes);

private:
    void accept();
    void serve(int fd);

    Reply m_reply;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
    std::atomic<int> m_most{0};
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// A reply with this body and a length, in one write.
std::string okReply(std::string_view body);

class RawServer;
// A RawServer handler: answers the probe (the first connection) at once; the download then gets its
// headers and a byte every 100 ms for a minute, and the link only at its very end.
void trickleAfterTheProbe(RawServer& self, int fd);

// Limits short enough that every failing path ends within about a second.
CheckLimits quickLimits();

inline const std::string OWN_URL = "mysite.example";
inline const std::string LINKED_PAGE = "<html><body>\n<a href=\"http://mysite.example/\">my site</a>\n</body></html>\n";
inline const std::string NOFOLLOW_PAGE =
    "<html><body>\n<p>Partners</p>\n<a href=\"http://mysite.example/\" rel=\"nofollow\">my site</a>\n</body></html>\n";

// Tests that make engines: the HTTP library is set up once, and no proxy stands before 127.0.0.1.
class EngineTestBase : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};
