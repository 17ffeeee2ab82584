#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "list/url_list.h"

// Called once per dispatched row, after "执行中" has been written into it.
using StartCheckFn =
    std::function<void(int row, std::uint64_t rowId, const std::string& partnerUrl, const std::string& ownUrl)>;

// One tick of a run: walks the rows from the top (or from `*fromRow`, when every row above it is
// known to hold a result), hands the lowest-indexed pending rows (result exactly empty) to `start`,
// at most `freeSlots` of them, and returns the number of pending rows met. The walk ends at the first
// pending row beyond the free slots, so a long list costs no more than the rows it hands out; 0 means
// the run is over. `*fromRow` then holds where the first pending row met stood (the list's size when
// there was none): no row above it is pending.
//
// With `admits`, a pending row it refuses (its host has as many checks in flight as it may) stays
// pending and the walk goes on to the rows below it, at most kMaxHeldBack such rows a tick.
int dispatchTick(UrlList& list, int freeSlots, const StartCheckFn& start, std::size_t* fromRow = nullptr,
                 const std::function<bool(const UrlRow&)>& admits = {});

// How far a tick looks past rows held back for their host: a list of one busy host costs no more.
inline constexpr int kMaxHeldBack = 4096;

// The result text for a result message; empty for anything that is not one.
std::string_view resultText(int message, int reason);

// Writes `text` into the row with identity `rowId`, looked for at `rowIndex` first. Returns the
// index written, or -1 when the row is gone. An empty text is not a result and is never written:
// it would make the row pending again.
int applyResult(UrlList& list, int rowIndex, std::uint64_t rowId, std::string_view text);

// A check's result message applied to its row: the result text, and its evidence (null when there is
// none, which clears what an earlier check left). Returns the index written, or -1 when the row is gone.
int applyCheckResult(UrlList& list, int rowIndex, std::uint64_t rowId, int message, int reason,
                     std::shared_ptr<const Evidence> evidence);
