#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "list/url_list.h"

// Called once per dispatched row, after "执行中" has been written into it.
using StartCheckFn =
    std::function<void(int row, std::uint64_t rowId, const std::string& partnerUrl, const std::string& ownUrl)>;

// One tick of a run: walks all rows from the top, hands the lowest-indexed pending rows (result
// exactly empty) to `start`, at most `freeSlots` of them, and returns the number of pending rows
// met, those beyond the free slots included. 0 means the run is over.
int dispatchTick(UrlList& list, int freeSlots, const StartCheckFn& start);

// The result text for a result message; empty for anything that is not one.
std::string_view resultText(int message, int reason);

// Writes `text` into the row with identity `rowId`, looked for at `rowIndex` first. Returns the
// index written, or -1 when the row is gone. An empty text is not a result and is never written:
// it would make the row pending again.
int applyResult(UrlList& list, int rowIndex, std::uint64_t rowId, std::string_view text);

// A check's result message applied to its row: the result text, and the evidence record (JSON, may
// be empty) parsed into the row. Returns the index written, or -1 when the row is gone.
int applyCheckResult(UrlList& list, int rowIndex, std::uint64_t rowId, int message, int reason,
                     const std::string& evidenceJson);
