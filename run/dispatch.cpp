/*
 * Carries a row of a UrlList through one check. dispatchTick marks an empty row as running and
 * hands it to `start`; applyCheckResult later turns the check's message into a text and writes it
 * back with its evidence and time. Rows may move or go in between, so a result finds its row by
 * identity, with the index only as a hint.
 */
#include "run/dispatch.h"

#include <algorithm>
#include <cstdint>

#include "history/time_text.h"
#include "corelib/normalize.h"
#include "platform/messages.h"
#include "run/verdict.h"

int dispatchTick(UrlList& list, int freeSlots, const StartCheckFn& start, std::size_t* fromRow,
                 const std::function<bool(const UrlRow&)>& admits) {
    std::size_t j = fromRow ? *fromRow : 0;
    std::size_t firstPending = SIZE_MAX;
    int pending = 0, handed = 0, heldBack = 0;
    // `start` may open a modal box in which other messages run; never index past the end.
    for (; j < list.rows.size(); ++j) {
        UrlRow& row = list.rows[j];
        if (!row.pending()) continue;
        firstPending = std::min(firstPending, j);
        ++pending;
        // Tested after the count, so a waiting row is reported even with no slot free: 2 slots and
        // 5 pending rows start two and return 3.
        if (handed >= freeSlots) break;
        if (admits && !admits(row)) {
            if (++heldBack >= kMaxHeldBack) break;
            continue;
        }
        ++handed;
        // Marked before `start` runs, so a tick nested inside it cannot hand out this row again.
        row.result = TEXT_RUNNING;
        // Copies: `start` may change the rows and so invalidate `row`.
        const std::uint64_t id = row.id;
        const std::string partner = row.partner;
        const std::string own = NormalizeUrl(row.own);
        start(static_cast<int>(j), id, partner, own);
    }
    if (fromRow) *fromRow = std::min(firstPending, list.rows.size());
    return pending;
}

std::string_view resultText(int message, int reason) {
    if (message == UM_CHECK_OK) return TEXT_OK;
    if (message != UM_CHECK_FAILED) return {};
    switch (reason) {
        case REASON_NOT_FOUND:
            return TEXT_NOT_FOUND;
        case REASON_BAD_DOMAIN:
            return TEXT_BAD_DOMAIN;
        case REASON_UNREACHABLE:
            return TEXT_UNREACHABLE;
        case REASON_NOFOLLOW:
            return TEXT_NOFOLLOW;
        default:
            return {};
    }
}

int applyResult(UrlList& list, int rowIndex, std::uint64_t rowId, std::string_view text) {
    if (text.empty()) return -1;
    const int index = list.indexOf(rowId, rowIndex);
    if (index < 0) return -1;
    list.rows[index].result = text;
    return index;
}

int applyCheckResult(UrlList& list, int rowIndex, std::uint64_t rowId, int message, int reason,
                     std::shared_ptr<const Evidence> evidence) {
    // An unknown message gives an empty text and so -1, which leaves the row's evidence and time
    // untouched.
    const int written = applyResult(list, rowIndex, rowId, resultText(message, reason));
    if (written < 0) return written;
    list.rows[written].evidence = std::move(evidence);
    list.rows[written].checkedAt = nowUtc();
    return written;
}
