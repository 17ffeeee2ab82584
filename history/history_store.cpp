#include "history/history_store.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "corelib/normalize.h"
#include "corelib/url.h"
#include "history/standing_table.h"

namespace {

constexpr int kBusyTimeoutMs = 10000;

// Version 3. `standing` holds where each pair stands after its latest check, kept by every record, so
// that listings read one row a pair instead of every check. The covering index serves a pair's
// checks in time order without reading the rows with their evidence; `checks_by_time` serves pruning.
// Version 3 changed no table: a read page's outcome follows its own links, not the byte search.
constexpr const char* kSchema = R"(
CREATE TABLE pairs(id INTEGER PRIMARY KEY, partner BLOB NOT NULL, own BLOB NOT NULL, UNIQUE(partner, own));
CREATE TABLE checks(id INTEGER PRIMARY KEY, pair_id INTEGER NOT NULL REFERENCES pairs(id),
                    checked_at INTEGER NOT NULL, result TEXT NOT NULL, verdict INTEGER NOT NULL,
                    evidence TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT '');
CREATE INDEX checks_by_pair ON checks(pair_id, checked_at, result);
)";
constexpr const char* kVersion2 = R"(
CREATE INDEX checks_by_time ON checks(checked_at);
CREATE TABLE standing(pair_id INTEGER PRIMARY KEY REFERENCES pairs(id),
                      result TEXT NOT NULL, outcome TEXT NOT NULL, checked_at INTEGER NOT NULL,
                      since INTEGER NOT NULL, previous TEXT, checks INTEGER NOT NULL,
                      failures INTEGER NOT NULL, last_read_found INTEGER, lost_since INTEGER);
CREATE INDEX standing_lost ON standing(pair_id) WHERE lost_since IS NOT NULL AND failures = 0;
CREATE INDEX standing_failing ON standing(failures) WHERE failures > 0;
)";
constexpr const char* kVersion3 = "PRAGMA user_version = 3";

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The single value of a statement without parameters; none when it fails. The statement ends here:
// one left running would keep the transactions that follow from committing.
std::optional<std::int64_t> queryInt(sqlite3* db, std::string_view sql) {
    Statement statement(db, sql);
    if (!statement || statement.step() != SQLITE_ROW) return std::nullopt;
    return statement.columnInt(0);
}

std::optional<std::string> queryText(sqlite3* db, std::string_view sql) {
    Statement statement(db, sql);
    if (!statement || statement.step() != SQLITE_ROW) return std::nullopt;
    return statement.columnBytes(0);
}

bool switchToWal(sqlite3* db) {
    for (int waitedMs = 0;; waitedMs += 10) {
        if (queryText(db, "PRAGMA journal_mode=WAL") == "wal") return true;
        const int code = sqlite3_errcode(db) & 0xFF;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waitedMs >= kBusyTimeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::pair<std::string, std::string> pairKey(std::string_view partnerCell, std::string_view ownCell) {
    return {requestUrlOf(partnerCell), NormalizeUrl(ownCell)};
}

Result<HistoryStore> HistoryStore::open(const std::string& path, Access access) {
    // Nothing reads SQLite's memory figures, and keeping them takes a process-wide lock on every allocation.
    // Only possible before SQLite's first use; later it is refused and changes nothing.
    static const bool noMemoryFigures [[maybe_unused]] = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    if (access == Access::ReadOnly && !fileExists(path))
        return Result<HistoryStore>::failure("History file " + path + " does not exist.");
    const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    HistoryStore store(DatabaseHandle(raw), path);
    if (code != SQLITE_OK) return Result<HistoryStore>::failure(store.failure("cannot be opened"));
    if (Failure failed = store.prepare(access)) return Result<HistoryStore>::failure(*failed);
    return store;
}

// Reads before it writes anything: a file that is not ours is never touched.
Failure HistoryStore::prepare(Access access) {
    sqlite3* db = m_db.get();
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // One statement reads both from one snapshot: another store may be creating the tables meanwhile.
    Statement state(db, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)");
    if (!state || state.step() != SQLITE_ROW) return failure("cannot be read");
    const std::int64_t version = state.columnInt(0), objects = state.columnInt(1);
    state = Statement();
    if (version > kSchemaVersion)
        return "History file " + m_path + " was written by a newer Tarnwell (history version " +
               std::to_string(version) + ", this one knows " + std::to_string(kSchemaVersion) +
               "). The file is left as it is.";
    if (version == 0 && objects != 0)
        return "History file " + m_path + " is a database, but not a Tarnwell history. The file is left as it is.";
    if (access == Access::ReadOnly) {
        m_empty = version == 0;
        if (version == 0 || version == kSchemaVersion) return std::nullopt;
        // An older file is brought up to date through a connection that may write, then read here.
        auto writable = open(m_path, Access::ReadWrite);
        return writable ? std::nullopt : Failure(writable.error());
    }
    if (sqlite3_db_readonly(db, "main") == 1)
        return "History file " + m_path + " cannot be written (it is read-only). The file is left as it is.";
    // Before anything else is set: a file that cannot be brought up to date stays byte for byte.
    if (version > 0 && version < kSchemaVersion)
        if (Failure failed = migrate()) return failed;
    // WAL lets a reader and a writer (the window and a scheduled check) work at once. Switching to it
    // answers "locked" at once, without the busy handler, while another store is creating the tables:
    // it is asked again until that is done.
    if (!switchToWal(db)) return failure("cannot be set up");
    if (!execute(db, "PRAGMA synchronous=NORMAL").empty()) return failure("cannot be set up");
    return version == 0 ? createSchema() : std::nullopt;
}

Failure HistoryStore::createSchema() {
    sqlite3* db = m_db.get();
    if (!execute(db, "BEGIN IMMEDIATE").empty()) return failure("cannot be set up");
    // Another store may have created the tables while this one waited for the lock.
    if (queryInt(db, "PRAGMA user_version").value_or(-1) == 0 &&
        (!execute(db, kSchema).empty() || !execute(db, kVersion2).empty() || !execute(db, kVersion3).empty())) {
        Failure failed = failure("cannot be set up");
        execute(db, "ROLLBACK");
        return failed;
    }
    if (!execute(db, "COMMIT").empty()) return failure("cannot be set up");
    return std::nullopt;
}

namespace {

// Version 1 keyed pairs on the cells as typed and kept no outcome: the pairs are keyed as the check
// sees them (pairs that turn out to be one are merged, their checks kept) and every check gets the
// outcome its record and verdict tell. Up to version 2 a read page's outcome came from the byte
// search; it is judged again from the record's links. Then every pair's standing is replayed.
Failure upgrade(sqlite3* db, std::int64_t version) {
    if (version == 1) {
        if (Failure failed = tryExecute(db, "ALTER TABLE checks ADD COLUMN outcome TEXT NOT NULL DEFAULT ''"))
            return failed;
        if (Failure failed = fillLegacyOutcomes(db)) return failed;
        if (Failure failed = rekeyPairs(db)) return failed;
        if (Failure failed = tryExecute(db, kVersion2)) return failed;
    }
    if (Failure failed = judgeByLinks(db)) return failed;
    if (Failure failed = rebuildStanding(db)) return failed;
    return tryExecute(db, kVersion3);
}

}  // namespace

// All in one transaction: a file that cannot be brought up to date stays as it was.
Failure HistoryStore::migrate() {
    sqlite3* db = m_db.get();
    constexpr std::string_view doing = "cannot be brought up to this version";
    if (!execute(db, "BEGIN IMMEDIATE").empty()) return failure(doing);
    // Another store may have done it while this one waited for the lock.
    const std::int64_t version = queryInt(db, "PRAGMA user_version").value_or(-1);
    Failure reason = version >= 1 && version < kSchemaVersion ? upgrade(db, version) : std::nullopt;
    if (!reason) {
        std::string error = execute(db, "COMMIT");
        if (error.empty()) return std::nullopt;
        reason = std::move(error);
    }
    execute(db, "ROLLBACK");
    return failure(doing, *reason);
}

void HistoryStore::setBusyTimeout(int ms) { sqlite3_busy_timeout(m_db.get(), ms); }

void HistoryStore::setCheckpointsOnCommit(bool on) { sqlite3_wal_autocheckpoint(m_db.get(), on ? 1000 : 0); }

void HistoryStore::checkpoint() { sqlite3_wal_checkpoint_v2(m_db.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }

std::string HistoryStore::failure(std::string_view doing, std::optional<std::string> reason) const {
    if (!reason) reason = m_db ? sqlite3_errmsg(m_db.get()) : "out of memory";
    return "History file " + m_path + " " + std::string(doing) + " (" + *reason + "). The file is left as it is.";
}
