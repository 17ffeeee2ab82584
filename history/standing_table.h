#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/change.h"
#include "history/result.h"
#include "history/sqlite.h"

// A pair's row of the `standing` table: where it stands after its latest check.
struct StandingRow {
    PairStanding standing;
    std::string result;  // of the latest check
    Outcome outcome;
    std::int64_t checkedAt = 0;
    std::int64_t since = 0;               // first check of the run of `result` up to the latest
    std::optional<std::string> previous;  // the result before that run
};

// The pair's row after one more check, and how the check moved it.
std::pair<StandingRow, Change> nextStanding(const std::optional<StandingRow>& before, const std::string& result,
                                            Outcome outcome, std::int64_t when);

// Reads and writes rows through statements prepared once for a batch.
class StandingStatements {
public:
    explicit StandingStatements(sqlite3* db);
    bool ok() const { return m_read && m_write && m_replay; }
    // Why one did not prepare.
    std::string error() const { return m_read.error() + m_write.error() + m_replay.error(); }
    // None for a pair without checks; an error leaves `failed` set.
    std::optional<StandingRow> read(std::int64_t pair, bool& failed);
    bool write(std::int64_t pair, const StandingRow& row);
    // The pair's row as its checks give it, replayed in time order: for a check that arrives after a
    // newer one. None when it has no checks; an error leaves `failed` set.
    std::optional<StandingRow> replay(std::int64_t pair, bool& failed);

private:
    Statement m_read, m_write, m_replay;
};

// The steps that bring an older file up to date, inside the caller's transaction. Each gives SQLite's
// reason when it fails, taken before anything else can overwrite it.
// Version 1 kept no outcome: each check gets the one its record names, or its verdict and record tell.
Failure fillLegacyOutcomes(sqlite3* db);
// Version 1 keyed pairs on the cells as typed: pairs are keyed as the check sees them, merged.
Failure rekeyPairs(sqlite3* db);
// Up to version 2 a read page's outcome came from the byte search: it is judged again from the links
// its record kept, where the record says the page was parsed.
Failure judgeByLinks(sqlite3* db);
// Every pair's standing replayed from its checks.
Failure rebuildStanding(sqlite3* db);
