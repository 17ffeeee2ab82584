#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/change.h"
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
    bool ok() const { return m_read && m_write; }
    // None for a pair without checks; an error leaves `failed` set.
    std::optional<StandingRow> read(std::int64_t pair, bool& failed);
    bool write(std::int64_t pair, const StandingRow& row);

private:
    Statement m_read, m_write;
};

// The steps that bring a version-1 file up to date, inside the caller's transaction.
bool fillLegacyOutcomes(sqlite3* db);
bool rekeyPairs(sqlite3* db);
bool rebuildStanding(sqlite3* db);
