#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/body_budget.h"

// A page body whose memory is counted against a budget from the first byte to the last: it grows
// only by what the budget grants and gives everything back when it is cleared or destroyed.
class HeldBody {
public:
    HeldBody(BodyBudget& budget, std::uint64_t id, std::size_t cap) : m_budget(&budget), m_id(id), m_cap(cap) {}
    ~HeldBody() { clear(); }
    HeldBody(HeldBody&& other) noexcept;
    HeldBody& operator=(HeldBody&&) = delete;
    HeldBody(const HeldBody&) = delete;
    HeldBody& operator=(const HeldBody&) = delete;

    enum class Append { Done, Waiting, CapReached, Failed };
    // Appends what fits under the cap. Waiting: the budget has no room now and nothing was taken;
    // offer the same bytes again later. `announced` is the reply's length, when it gave one.
    Append append(const char* data, std::size_t length, long long announced);

    // The budget's count of releases when it last had no room for this body: the body waits until
    // the count has passed it.
    std::uint64_t refusedAt() const { return m_refusedAt; }
    const std::string& text() const { return m_text; }
    // Hands the bytes out for reading; they stay counted until `clear` or the destructor.
    std::string& bytes() { return m_text; }
    void clear();

private:
    bool makeRoom(std::size_t needed, long long announced);

    BodyBudget* m_budget;
    std::uint64_t m_id;
    std::size_t m_cap;
    std::string m_text;
    std::size_t m_counted = 0;
    std::uint64_t m_refusedAt = 0;
};
