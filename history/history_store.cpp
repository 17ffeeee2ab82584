#include "history/history_store.h"

#include <sys/stat.h>

namespace {

constexpr int kBusyTimeoutMs = 10000;

// Version 1. The covering index serves a pair's latest check, its checks in time order and the run
// of equal results at the end, without reading the rows with their evidence.
constexpr const char* kSchema = R"(
CREATE TABLE pairs(id INTEGER PRIMARY KEY, partner BLOB NOT NULL, own BLOB NOT NULL, UNIQUE(partner, own));
CREATE TABLE checks(id INTEGER PRIMARY KEY, pair_id INTEGER NOT NULL REFERENCES pairs(id),
                    checked_at INTEGER NOT NULL, result TEXT NOT NULL, verdict INTEGER NOT NULL,
                    evidence TEXT NOT NULL);
CREATE INDEX checks_by_pair ON checks(pair_id, checked_at, result);
PRAGMA user_version = 1;
)";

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

}  // namespace

Result<HistoryStore> HistoryStore::open(const std::string& path, Access access) {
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
        return std::nullopt;
    }
    if (sqlite3_db_readonly(db, "main") == 1)
        return "History file " + m_path + " cannot be written (it is read-only). The file is left as it is.";
    // WAL lets a reader and a writer (the window and a scheduled check) work at once.
    if (queryText(db, "PRAGMA journal_mode=WAL") != "wal") return failure("cannot be set up");
    if (!execute(db, "PRAGMA synchronous=NORMAL").empty()) return failure("cannot be set up");
    return version == 0 ? createSchema() : std::nullopt;
}

Failure HistoryStore::createSchema() {
    sqlite3* db = m_db.get();
    if (!execute(db, "BEGIN IMMEDIATE").empty()) return failure("cannot be set up");
    // Another store may have created the tables while this one waited for the lock.
    if (queryInt(db, "PRAGMA user_version").value_or(-1) == 0 && !execute(db, kSchema).empty()) {
        Failure failed = failure("cannot be set up");
        execute(db, "ROLLBACK");
        return failed;
    }
    if (!execute(db, "COMMIT").empty()) return failure("cannot be set up");
    return std::nullopt;
}

std::string HistoryStore::failure(std::string_view doing) const {
    const char* reason = m_db ? sqlite3_errmsg(m_db.get()) : "out of memory";
    return "History file " + m_path + " " + std::string(doing) + " (" + reason + "). The file is left as it is.";
}
