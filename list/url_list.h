#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/recent_checks.h"

enum : int { COL_NUMBER = 0, COL_PARTNER = 1, COL_OWN = 2, COL_RESULT = 3, COLUMN_COUNT = 4 };

struct Evidence;

// The result texts, which are also the rows' states.
inline constexpr std::string_view TEXT_RUNNING = "执行中";
inline constexpr std::string_view TEXT_OK = "OK";
inline constexpr std::string_view TEXT_NOT_FOUND = "Not Find!";
inline constexpr std::string_view TEXT_BAD_DOMAIN = "域名无效!";
inline constexpr std::string_view TEXT_UNREACHABLE = "访问超时!";
inline constexpr std::string_view TEXT_NOFOLLOW = "nofollow!";
// Import marks; they stand in the own-URL cell.
inline constexpr std::string_view MARK_MALFORMED = "格式不正确！";
inline constexpr std::string_view MARK_IGNORED = "用户忽略！";

// One row of the URL list. Cells hold the bytes as read; `id` is a stable identity that survives
// removals of other rows, so a late check result finds its own row or none.
struct UrlRow {
    std::uint64_t id = 0;
    std::string number;
    std::string partner;
    std::string own;
    std::string result;
    // What the last check saw beside its verdict; none for imported rows.
    std::shared_ptr<const Evidence> evidence;
    // When the last result landed (seconds since 1970, UTC); 0 for imported rows.
    std::int64_t checkedAt = 0;
    // What the check history knew of the pair at import ("OK 2026-11-16"), and the result it last
    // held, which a new result is compared with; empty when it knew nothing.
    std::string lastCheck;
    std::string previousResult;
    // How this session's result differs from the previous one: "丢失", "恢复", "新增" or nothing.
    std::string change;
    // The pair's latest checks in the history, oldest first (at most 20): the row's "近期" strip.
    std::vector<RecentCheck> recent;

    const std::string& cell(int column) const;
    bool pending() const { return result.empty(); }
    bool valid() const { return result == TEXT_OK; }
    bool invalid() const { return !pending() && !valid(); }
};

class UrlList {
public:
    std::vector<UrlRow> rows;

    // Appends a row with a fresh identity.
    UrlRow& append(std::string number, std::string partner, std::string own, std::string result = {});
    void clear() { rows.clear(); }
    int size() const { return static_cast<int>(rows.size()); }
    // The current index of the row with this identity; `hint` is tried first. -1 when it is gone.
    int indexOf(std::uint64_t id, int hint = -1) const;

private:
    std::uint64_t m_nextId = 1;
};
