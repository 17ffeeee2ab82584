/*
 * Collects engine outcomes across threads, holds server handlers at a gate and serves HTTP over
 * plain sockets, so a test can decide how replies are timed and see how connections are used.
 * Engine threads append outcomes under a mutex while the test thread blocks on a condition
 * variable; each such wait ends after a minute at the latest. ConcurrentServer accepts on one
 * thread and serves each connection on another, and its destructor stops accepting before it wakes
 * and joins the rest.
 */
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

// The returned function keeps a pointer to this object, which must therefore outlive the engine
// that calls it.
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
    // A gate that stays shut lets the handler go after a minute, and m_waiting is not lowered on
    // the way out: it counts arrivals.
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
    // The first reply closes its connection, so the download has to come on a second one.
    if (self.connectionsAccepted() == 1) {
        self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // The length counts the link too, so the client has to wait through 600 pauses of 100 ms, 60
    // s, before the body is whole.
    if (!self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BYTES + link.size()) + "\r\n\r\n"))
        return;
    for (int i = 0; i < BYTES; ++i) {
        if (!self.sendAll(fd, "x")) return;
        std::this_thread::sleep_for(100ms);
    }
    self.sendAll(fd, link);
}

int listenOnLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the system choose a free one; getsockname then reads it
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

ConcurrentServer::ConcurrentServer(Reply reply) : m_reply(std::move(reply)) {
    m_listenFd = listenOnLoopback(128, m_port);
    m_acceptor = std::thread([this] { accept(); });
}

ConcurrentServer::~ConcurrentServer() {
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    // Once the acceptor has ended, m_fds and m_threads grow no more, so the thread list can be
    // walked without the lock.
    m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : m_threads) thread.join();
    // Closed after the joins, so a descriptor number cannot be reused while a serving thread still
    // holds it.
    for (int fd : m_fds) ::close(fd);
    ::close(m_listenFd);
}

std::string ConcurrentServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

bool ConcurrentServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void ConcurrentServer::accept() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || m_stopping) {
            if (fd >= 0) ::close(fd);
            return;
        }
        ++m_accepted;
        const int open = ++m_open;
        // A failed exchange reloads most: with open 3 and most 2 it stores 3, with open 1 and most
        // 3 it stops at once.
        for (int most = m_most; open > most && !m_most.compare_exchange_weak(most, open);) {
        }
        std::lock_guard lock(m_mutex);
        m_fds.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void ConcurrentServer::serve(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        std::size_t end = buffer.find("\r\n\r\n");
        while (end == std::string::npos) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(got));
            end = buffer.find("\r\n\r\n");
        }
        if (end == std::string::npos || m_stopping) break;
        const std::string head = buffer.substr(0, end + 4);
        // Bytes past the head stay in the buffer as the start of the next request; a request body
        // is not expected.
        buffer.erase(0, end + 4);
        if (!m_reply(*this, fd, head)) break;
    }
    // The count falls before the socket closes: the peer never sees more open than counted.
    --m_open;
    ::shutdown(fd, SHUT_WR);
}

std::string okReply(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}
