/*
 * Keeps one running total of body bytes behind a mutex and lets a single leading check push it
 * past the limit.
 */
#include "checker/body_budget.h"

#include <algorithm>
#include <utility>

BodyBudget::BodyBudget(std::size_t limit, std::function<void()> onRelease)
    : m_limit(limit), m_onRelease(std::move(onRelease)) {}

bool BodyBudget::grow(std::uint64_t id, std::size_t bytes, std::uint64_t* refusedAt) {
    std::lock_guard lock(m_mutex);
    if (!m_leader) m_leader = id;
    // With a limit of 100 and 90 held, a follower asking for 20 is refused and nothing is counted;
    // the leader gets it, making 110.
    if (*m_leader != id && m_held + bytes > m_limit) {
        if (refusedAt) *refusedAt = m_releases;
        return false;
    }
    m_held += bytes;
    m_peak = std::max(m_peak, m_held);
    return true;
}

void BodyBudget::add(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    m_held += bytes;
    m_peak = std::max(m_peak, m_held);
}

void BodyBudget::release(std::uint64_t id, std::size_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        // Clamped so the unsigned total cannot wrap below zero.
        m_held -= std::min(bytes, m_held);
        if (m_leader == id) m_leader.reset();
        ++m_releases;
    }
    // Runs after the lock is dropped: a callback that asked for held() would otherwise deadlock.
    if (m_onRelease) m_onRelease();
}

bool BodyBudget::admits() const {
    std::lock_guard lock(m_mutex);
    return !m_leader || m_held < m_limit;
}

std::size_t BodyBudget::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::size_t BodyBudget::peak() const {
    std::lock_guard lock(m_mutex);
    return m_peak;
}
