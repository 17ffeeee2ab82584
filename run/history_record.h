#pragma once

#include <cstdint>

#include "history/history_store.h"
#include "list/url_list.h"

// Whether a row's result is a check that belongs in the history: rows marked at import as ignored or
// malformed never went to a checker, and a pending or running row holds no result yet.
bool recordable(const UrlRow& row);

// The history record of a row's latest check, made at `when`. The window and `Tarnwell check` both
// record through this, so one pair gets one history whichever of them checked it.
CheckRecord checkRecordOf(const UrlRow& row, std::int64_t when);
