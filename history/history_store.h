#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evidence/outcome.h"
#include "history/change.h"
#include "history/recent_checks.h"
#include "history/result.h"
#include "history/sqlite.h"

// One finished check, as it goes into the history.
struct CheckRecord {
    std::string partner;  // the row's cells, as bytes; the store keys the pair as the check sees it
    std::string own;
    std::int64_t checkedAt = 0;  // seconds since 1970, UTC
    std::string result;          // a result text (list/url_list.h TEXT_*)
    int verdict = 0;
    std::string evidence;  // the evidence record as toJson writes it (one JSON object), or empty
    Outcome outcome;       // why the check ended; None counts as a page that could not be read
    std::uint64_t tag = 0;  // the caller's, handed back with the change the record made
};

struct CheckEntry {
    std::int64_t checkedAt = 0;
    std::string result;
    int verdict = 0;
    std::string evidence;
    Outcome outcome;
};

struct LastCheck {
    std::int64_t checkedAt = 0;
    std::string result;
    Outcome outcome;
    std::int64_t failures = 0;  // checks in a row at the end that could not read the page
};

// A check that moved its pair (never Change::None).
struct PairChange {
    Change change = Change::None;
    std::string partner;  // the pair's key
    std::string own;
    std::string result;
    std::optional<std::string> previous;  // the result before; none for a pair's first check
    std::string evidence;
    Outcome outcome;
    std::int64_t failures = 0;  // for Unreachable: checks in a row that could not read the page
    std::uint64_t tag = 0;      // the record's
};

// Where a pair stands now.
struct PairSummary {
    std::string partner;
    std::string own;
    std::string result;      // of the latest check
    std::int64_t since = 0;  // first check of the unbroken run of `result` up to the latest
    std::string previous;    // the result before that run; empty when there was none
    std::int64_t checks = 0;
    Outcome outcome;            // of the latest check
    std::int64_t failures = 0;  // checks in a row at the end that could not read the page
};

struct PairFilter {
    bool lost = false;                       // the latest check read the page, and a link found before is gone
    std::optional<std::int64_t> unreachable;  // only pairs whose last this many checks could not read the page
    std::string partner;                     // substring of the partner (ASCII letters in any case); empty: all
    std::optional<std::int64_t> since;       // current result started at or after this time
};

// The pair a row's cells stand for, as the check sees it: the partner URL as it is requested and the
// own URL as it is searched for. "WWW.MySite.example" and "https://www.mysite.example" are one pair.
std::pair<std::string, std::string> pairKey(std::string_view partnerCell, std::string_view ownCell);

// The check history in one SQLite file. Several stores, in one process or many, may write the same
// file at once; one store serves one thread at a time, so each thread opens its own. A file that is
// damaged, foreign or newer is refused and never written.
class HistoryStore {
public:
    enum class Access { ReadWrite, ReadOnly };
    static constexpr int kSchemaVersion = 3;
    static constexpr std::size_t kBatchSize = 1000;  // records a transaction

    // ReadWrite creates the file when missing (not its folder: see makeHistoryFolder). A file of an
    // earlier version is brought up to this one first, whatever the access; one that cannot be is
    // left as it was.
    static Result<HistoryStore> open(const std::string& path, Access access = Access::ReadWrite);

    // Writes all records, kBatchSize to a transaction; the changes they made, in record order.
    // On failure the transactions already committed stay.
    Result<std::vector<PairChange>> record(std::span<const CheckRecord> records);

    // For each pair of cells, its latest check; none for a pair never checked.
    Result<std::vector<std::optional<LastCheck>>> lastChecks(
        std::span<const std::pair<std::string, std::string>> pairs);
    // Every check of one pair of cells, newest first, with its evidence; at most `limit` when given.
    Result<std::vector<CheckEntry>> checks(std::string_view partner, std::string_view own,
                                           std::optional<std::size_t> limit = std::nullopt);
    // For each pair of cells, its latest `limit` checks, oldest first; empty for a pair never checked.
    Result<std::vector<std::vector<RecentCheck>>> recentChecks(
        std::span<const std::pair<std::string, std::string>> pairs, std::size_t limit);
    // Every pair that passes the filter, ordered by partner and own.
    Result<std::vector<PairSummary>> pairs(const PairFilter& filter = {});
    // How long a write waits for a file another writer holds before it fails.
    void setBusyTimeout(int ms);
    // Whether this store's own commits copy the log into the file once it is long (SQLite's default);
    // off while another store checkpoints for it.
    void setCheckpointsOnCommit(bool on);
    // Copies what the write-ahead log holds into the file as far as no reader needs it, and waits
    // for the disk. A writer may go on meanwhile.
    void checkpoint();
    // Whether no check was ever recorded.
    Result<bool> isEmpty();
    // Drops checks made before `before`, keeping each pair's latest; how many went.
    Result<std::int64_t> prune(std::int64_t before);

private:
    HistoryStore(DatabaseHandle db, std::string path) : m_db(std::move(db)), m_path(std::move(path)) {}
    Failure prepare(Access access);
    Failure createSchema();
    Failure migrate();
    Failure recordBatch(std::span<const CheckRecord> batch, std::vector<PairChange>& changes);
    Failure dropChecks(std::int64_t before, std::int64_t& dropped);
    // The reason is SQLite's latest error unless given.
    std::string failure(std::string_view doing, std::optional<std::string> reason = std::nullopt) const;
    std::string recordFailure() const;

    DatabaseHandle m_db;
    std::string m_path;
    bool m_empty = false;  // opened read-only before any record was written
};

// Checks older than this many days go after each run unless asked otherwise.
inline constexpr int kDefaultKeepDays = 400;

// "OK 2026-11-16": the window's "上次检查" cell.
std::string lastCheckText(const LastCheck& check);

// $XDG_DATA_HOME/Tarnwell/history.sqlite, or ~/.local/share/Tarnwell/history.sqlite when that is
// unset or not absolute.
std::string defaultHistoryPath();
// Creates the folders above `filePath` that are missing, readable by the user only.
Failure makeHistoryFolder(const std::string& filePath);
