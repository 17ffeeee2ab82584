#include "checker/held_body.h"

#include <algorithm>
#include <utility>

HeldBody::HeldBody(HeldBody&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)),
      m_id(other.m_id),
      m_cap(other.m_cap),
      m_text(std::move(other.m_text)),
      m_counted(std::exchange(other.m_counted, 0)),
      m_refusedAt(other.m_refusedAt) {
    other.m_text = std::string();
}

bool HeldBody::makeRoom(std::size_t needed, long long announced) {
    const std::size_t old = m_text.capacity();
    if (needed <= old) return true;
    // Doubling keeps appends linear; a length the reply announced is taken at once, so a large page
    // is never copied while it grows.
    std::size_t target = std::max(needed, std::min(2 * old, m_cap));
    if (announced > 0) target = std::max(target, std::min(static_cast<std::size_t>(announced), m_cap));
    // The library rounds a growth of less than double up to double.
    const std::size_t expected = target < 2 * old ? 2 * old : target;
    if (!m_budget->grow(m_id, expected - m_counted, &m_refusedAt)) return false;
    m_counted = expected;
    m_text.reserve(target);
    if (m_text.capacity() > m_counted) {
        m_budget->add(m_text.capacity() - m_counted);
        m_counted = m_text.capacity();
    }
    return true;
}

HeldBody::Append HeldBody::append(const char* data, std::size_t length, long long announced) {
    const std::size_t room = m_cap - m_text.size();
    const std::size_t taken = std::min(length, room);
    try {
        if (!makeRoom(m_text.size() + taken, announced)) return Append::Waiting;
        m_text.append(data, taken);
    } catch (...) {
        return Append::Failed;
    }
    return taken < length ? Append::CapReached : Append::Done;
}

void HeldBody::clear() {
    std::string().swap(m_text);
    if (m_budget && m_counted > 0) m_budget->release(m_id, m_counted);
    m_counted = 0;
}
