#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "corelib/curl_handles.h"

// libcurl's multi handle driven through its socket interface over epoll, so that a round costs what
// the sockets that are ready cost, not what every transfer in flight would: libcurl says which
// sockets it wants watched and when its next timer is due, and each round hands it only the sockets
// that became ready. An eventfd wakes the round from other threads; a burst of wake-ups before the
// round runs costs one.
class MultiDriver {
public:
    using Clock = std::chrono::steady_clock;

    MultiDriver();
    ~MultiDriver();
    MultiDriver(const MultiDriver&) = delete;
    MultiDriver& operator=(const MultiDriver&) = delete;

    // False when the multi handle, epoll or the eventfd could not be made: nothing can be checked.
    bool ok() const { return m_multi && m_epoll >= 0 && m_wake >= 0; }
    CURLM* multi() const { return m_multi.get(); }

    // Any thread.
    void wake();
    // One round: waits for a ready socket, libcurl's timer, a wake-up or `until`, then lets libcurl
    // act on what is ready. True when the round was woken.
    bool round(std::optional<Clock::time_point> until);

private:
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void act(curl_socket_t socket, int flags);

    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_wakePending{false};
    std::optional<Clock::time_point> m_timer;  // libcurl's next timer
    MultiHandle m_multi;  // cleaned up first: that still tells onSocket about the sockets it closes
};
