#pragma once

#include <string>
#include <vector>

#include "history/history_store.h"

// What `--notify URL` sends after a run: one JSON object
//     {"text": "...", "lost": [...], "regained": [...], "new": [...], "unreachable": [...]}
// each entry {"partner", "own", "result", "previous" (null for a new pair), "outcome", "failures" (for
// unreachable: checks in a row that could not read the page), "evidence" (the record as a JSON object,
// null when there is none)}. "text" is the paragraph chat webhooks show. Lost and regained speak only
// of pages that were read. On the first run into an empty history (`firstRun`) every pair is new:
// the text gives counts, "first_run" is true and the lists stay empty.
std::string notifyJson(const std::vector<PairChange>& changes, bool firstRun = false);
// "Tarnwell: 2 partners dropped your link (a.example, b.example); 1 regained (c.example); 3 new;
// 1 could not be read (d.example: 3 checks in a row)."
std::string notifySummary(const std::vector<PairChange>& changes, bool firstRun = false);

// How many checks in a row that could not read a pair's page make it worth telling again, by default.
inline constexpr int kNotifyUnreachableAfter = 3;
// The changes a notice tells. A pair that stays unreachable is told when it becomes unreachable (its
// first failed check in a row) and when its failed checks in a row reach `unreachableAfter`, not on
// every run; every other change is told.
std::vector<PairChange> noticeChanges(const std::vector<PairChange>& changes,
                                      int unreachableAfter = kNotifyUnreachableAfter);

struct NotifyLimits {
    long connectMs = 10000;
    long totalMs = 30000;
};

// How a message names the receiver at `url`: its host alone. A webhook's path and query usually hold
// its secret, and messages end up in logs.
std::string notifyReceiver(const std::string& url);

// POSTs `json` to an http or https URL, following no redirect. nullopt when the receiver answered
// 2xx; else why it was not delivered, naming the receiver as notifyReceiver does. Nothing else
// depends on the outcome.
Failure postNotify(const std::string& url, const std::string& json, const NotifyLimits& limits = {});
