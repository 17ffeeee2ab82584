/*
 * Runs libcurl's multi interface on top of epoll. libcurl calls onSocket and onTimer to say which
 * descriptors to watch and when it next wants to run; round sleeps on these and hands what became
 * ready back through act, during which libcurl may call both callbacks again. The epoll set and
 * m_timer are therefore shared by the callbacks and round without a lock and belong to one thread,
 * while wake touches only the atomic flag and the eventfd.
 */
#include "checker/multi_driver.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

constexpr int MAX_EVENTS = 256;
// The longest a round sleeps with nothing due; anything sooner wakes it.
constexpr int IDLE_WAIT_MS = 1000;

// Rounds up, since a wait cut to whole milliseconds would end before the deadline and make rounds
// spin: 0.4 ms left gives 1, an overdue deadline gives 0, and 5 s gives 1000, so a round may
// return with nothing due.
int waitMs(std::optional<MultiDriver::Clock::time_point> due) {
    if (!due) return IDLE_WAIT_MS;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - MultiDriver::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, IDLE_WAIT_MS));
}

}  // namespace

MultiDriver::MultiDriver()
    : m_epoll(epoll_create1(EPOLL_CLOEXEC)),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_multi(curl_multi_init()) {
    if (!ok()) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    const bool set = epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) == 0 &&
                     curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETFUNCTION, onSocket) == CURLM_OK &&
                     curl_multi_setopt(m_multi.get(), CURLMOPT_SOCKETDATA, this) == CURLM_OK &&
                     curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERFUNCTION, onTimer) == CURLM_OK &&
                     curl_multi_setopt(m_multi.get(), CURLMOPT_TIMERDATA, this) == CURLM_OK;
    // Without its multi handle the driver reports ok() as false, so a half-registered one is not
    // used.
    if (!set) m_multi.reset();
}

MultiDriver::~MultiDriver() {
    // Must come before the closes: the clean-up can call onSocket, which still uses m_epoll.
    m_multi.reset();
    if (m_wake >= 0) ::close(m_wake);
    if (m_epoll >= 0) ::close(m_epoll);
}

void MultiDriver::wake() {
    // Only the first of several wake-ups writes; the others rely on the count that round has yet
    // to read.
    if (m_wake < 0 || m_wakePending.exchange(true)) return;
    const std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

bool MultiDriver::round(std::optional<Clock::time_point> until) {
    std::optional<Clock::time_point> due = m_timer;
    if (until && (!due || *until < *due)) due = until;
    epoll_event events[MAX_EVENTS];
    const int ready = epoll_wait(m_epoll, events, MAX_EVENTS, waitMs(due));
    bool woken = false;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == m_wake) {
            // Reading sets the eventfd back to zero; left unread, it would end every later wait at
            // once.
            std::uint64_t count = 0;
            (void)!::read(m_wake, &count, sizeof count);
            // Cleared before the caller looks at what it was woken for: a later wake-up writes again.
            m_wakePending = false;
            woken = true;
            continue;
        }
        int flags = 0;
        if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
        if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
        if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
        act(events[i].data.fd, flags);
    }
    // Looked at after the sockets, because acting on them may have moved or cleared the timer. A
    // failed wait (-1) skips the loop but still gets here.
    if (m_timer && *m_timer <= Clock::now()) {
        // Cleared before the call: libcurl may set its next timer from inside it, and a later
        // reset would lose that one.
        m_timer.reset();
        act(CURL_SOCKET_TIMEOUT, 0);
    }
    return woken;
}

void MultiDriver::act(curl_socket_t socket, int flags) {
    int running = 0;
    curl_multi_socket_action(m_multi.get(), socket, flags, &running);
}

int MultiDriver::onSocket(CURL*, curl_socket_t socket, int what, void* self, void* socketData) {
    auto& driver = *static_cast<MultiDriver*>(self);
    if (what == CURL_POLL_REMOVE) {
        // The socket may be closed already, and with it gone from the set.
        epoll_ctl(driver.m_epoll, EPOLL_CTL_DEL, socket, nullptr);
        return 0;
    }
    epoll_event event{};
    event.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    event.data.fd = socket;
    // libcurl hands back what was assigned to a socket: a mark that it is in the set already.
    if (socketData) {
        // ENOENT means the descriptor was closed and its number used again, so the mark is stale
        // and the socket is added afresh below.
        if (epoll_ctl(driver.m_epoll, EPOLL_CTL_MOD, socket, &event) == 0 || errno != ENOENT) return 0;
    }
    if (epoll_ctl(driver.m_epoll, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST)
        epoll_ctl(driver.m_epoll, EPOLL_CTL_MOD, socket, &event);
    curl_multi_assign(driver.m_multi.get(), socket, &driver);
    return 0;
}

// A negative time-out removes the timer. Zero is only noted as due now, for round to act on, since
// libcurl must not be called from within its own callback.
int MultiDriver::onTimer(CURLM*, long timeoutMs, void* self) {
    auto& driver = *static_cast<MultiDriver*>(self);
    if (timeoutMs < 0)
        driver.m_timer.reset();
    else
        driver.m_timer = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}
