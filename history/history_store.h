#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/change.h"
#include "history/result.h"
#include "history/sqlite.h"

// One finished check, as it goes into the history.
struct CheckRecord {
    std::string partner;  // the row's cells, as bytes
    std::string own;
    std::int64_t checkedAt = 0;  // seconds since 1970, UTC
    std::string result;          // a result text (list/url_list.h TEXT_*)
    int verdict = 0;
    std::string evidence;  // the evidence record as toJson writes it (one JSON object), or empty
};

struct CheckEntry {
    std::int64_t checkedAt = 0;
    std::string result;
    int verdict = 0;
    std::string evidence;
};

struct LastCheck {
    std::int64_t checkedAt = 0;
    std::string result;
};

// A check that moved its pair (never Change::None).
struct PairChange {
    Change change = Change::None;
    std::string partner;
    std::string own;
    std::string result;
    std::optional<std::string> previous;  // none for a pair's first check
    std::string evidence;
};

// Where a pair stands now.
struct PairSummary {
    std::string partner;
    std::string own;
    std::string result;      // of the latest check
    std::int64_t since = 0;  // first check of the unbroken run of `result` up to the latest
    std::string previous;    // the result before that run; empty when there was none
    std::int64_t checks = 0;
};

struct PairFilter {
    bool lost = false;                  // previous "OK", current not
    std::string partner;                // substring of the partner (ASCII letters in any case); empty: all
    std::optional<std::int64_t> since;  // current result started at or after this time
};

// The check history in one SQLite file. Several stores, in one process or many, may write the same
// file at once; one store serves one thread at a time, so each thread opens its own. A file that is
// damaged, foreign or newer is refused and never written.
class HistoryStore {
public:
    enum class Access { ReadWrite, ReadOnly };
    static constexpr int kSchemaVersion = 1;
    static constexpr std::size_t kBatchSize = 1000;  // records a transaction

    // ReadWrite creates the file when missing (not its folder: see makeHistoryFolder).
    static Result<HistoryStore> open(const std::string& path, Access access = Access::ReadWrite);

    // Writes all records, kBatchSize to a transaction; the changes they made, in record order.
    // On failure the transactions already committed stay.
    Result<std::vector<PairChange>> record(std::span<const CheckRecord> records);

    // For each (partner, own), its latest check; none for a pair never checked.
    Result<std::vector<std::optional<LastCheck>>> lastChecks(
        std::span<const std::pair<std::string, std::string>> pairs);
    // Every check of one pair, newest first, with its evidence.
    Result<std::vector<CheckEntry>> checks(std::string_view partner, std::string_view own);
    // Every pair that passes the filter, ordered by partner and own.
    Result<std::vector<PairSummary>> pairs(const PairFilter& filter = {});

private:
    HistoryStore(DatabaseHandle db, std::string path) : m_db(std::move(db)), m_path(std::move(path)) {}
    Failure prepare(Access access);
    Failure createSchema();
    Failure recordBatch(std::span<const CheckRecord> batch, std::vector<PairChange>& changes);
    std::string failure(std::string_view doing) const;
    std::string recordFailure() const;

    DatabaseHandle m_db;
    std::string m_path;
    bool m_empty = false;  // opened read-only before any record was written
};

// "OK 2026-11-16": the window's "上次检查" cell.
std::string lastCheckText(const LastCheck& check);

// $XDG_DATA_HOME/Tarnwell/history.sqlite, or ~/.local/share/Tarnwell/history.sqlite when that is
// unset or not absolute.
std::string defaultHistoryPath();
// Creates the folders above `filePath` that are missing, readable by the user only.
Failure makeHistoryFolder(const std::string& filePath);
