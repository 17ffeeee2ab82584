#include "tests/checker/engine_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/support/local_server.h"

using namespace std::chrono_literals;

namespace {
constexpr auto HANG = 60s;
}

std::function<void(CheckOutcome)> Outcomes::sink() {
    return [this](CheckOutcome outcome) {
        std::lock_guard lock(m_mutex);
        m_outcomes.push_back(std::move(outcome));
        m_arrived.notify_all();
    };
}

bool Outcomes::waitFor(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, HANG, [&] { return m_outcomes.size() >= count; });
}

std::vector<CheckOutcome> Outcomes::all() const {
    std::lock_guard lock(m_mutex);
    return m_outcomes;
}

std::map<std::uint64_t, int> Outcomes::verdicts() const {
    std::map<std::uint64_t, int> verdicts;
    for (const CheckOutcome& outcome : all()) verdicts[outcome.id] = outcome.verdict;
    return verdicts;
}

void Gate::pass() {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait_for(lock, HANG, [&] { return m_open; });
}

bool Gate::waitForWaiting(int count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, HANG, [&] { return m_waiting >= count; });
}

void Gate::open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

CheckLimits quickLimits() {
    CheckLimits limits;
    limits.connectTimeout = 1000ms;
    limits.connectRetryDelay = 10ms;
    limits.connectRetries = 1;
    limits.stallTimeout = 1s;
    return limits;
}

void EngineTestBase::SetUpTestSuite() {
    ::setenv("no_proxy", "*", 1);
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void EngineTestBase::TearDownTestSuite() { curl_global_cleanup(); }

void trickleAfterTheProbe(RawServer& self, int fd) {
    self.readRequestHead(fd);
    const std::string link = "<a href=\"http://mysite.example/\">";
    constexpr int BYTES = 600;
    if (self.connectionsAccepted() == 1) {
        self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (!self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BYTES + link.size()) + "\r\n\r\n"))
        return;
    for (int i = 0; i < BYTES; ++i) {
        if (!self.sendAll(fd, "x")) return;
        std::this_thread::sleep_for(100ms);
    }
    self.sendAll(fd, link);
}
