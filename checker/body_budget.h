#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// The bytes that page bodies may take while they download or wait for their record, shared by every
// check of an engine. One check at a time (the leader) may go beyond the limit, so that a body that
// is larger than what is left can still finish and free its bytes: what is held never exceeds the
// limit plus one body. Thread-safe: the network thread grows bodies, the evidence threads free them.
class BodyBudget {
public:
    // `onRelease` runs after bytes were freed, on the thread that freed them.
    BodyBudget(std::size_t limit, std::function<void()> onRelease);

    // Asks for `bytes` more for check `id`; false when they would not fit and `id` is not the leader.
    // The first check to ask while there is no leader becomes it. When refused, `refusedAt` (if
    // given) gets releases() as it was then: only a release after that can make room.
    bool grow(std::uint64_t id, std::size_t bytes, std::uint64_t* refusedAt = nullptr);
    // Counts bytes that are already taken (an allocator that rounded up): the figures stay true.
    void add(std::size_t bytes);
    // Check `id` is done with `bytes` of its body; a leader that frees its body gives up the lead.
    void release(std::uint64_t id, std::size_t bytes);

    // Whether a new download may start now: there is room, or nobody leads and so it may.
    bool admits() const;
    std::size_t held() const;
    // How many times bytes were given back so far; it only grows. Any thread.
    std::uint64_t releases() const { return m_releases; }
    // The most that was ever held at once, for tests and figures.
    std::size_t peak() const;

private:
    const std::size_t m_limit;
    std::function<void()> m_onRelease;
    mutable std::mutex m_mutex;
    std::size_t m_held = 0;
    std::size_t m_peak = 0;
    std::optional<std::uint64_t> m_leader;
    std::atomic<std::uint64_t> m_releases{0};  // changed under the mutex, so a refusal sees a whole release
};
