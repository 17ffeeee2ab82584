#include <algorithm>

#include "history/history_store.h"

namespace {

// The statements one batch needs, prepared once for all its records.
struct RecordStatements {
    explicit RecordStatements(sqlite3* db)
        : findPair(db, "SELECT id FROM pairs WHERE partner = ?1 AND own = ?2"),
          insertPair(db, "INSERT INTO pairs(partner, own) VALUES(?1, ?2)"),
          latest(db, "SELECT result FROM checks WHERE pair_id = ?1 ORDER BY checked_at DESC, id DESC LIMIT 1"),
          insertCheck(
              db, "INSERT INTO checks(pair_id, checked_at, result, verdict, evidence) VALUES(?1, ?2, ?3, ?4, ?5)") {}

    bool ok() const { return findPair && insertPair && latest && insertCheck; }

    Statement findPair, insertPair, latest, insertCheck;
};

// The pair's id, added when new; 0 on failure.
std::int64_t pairId(sqlite3* db, RecordStatements& s, const CheckRecord& record) {
    s.findPair.reset();
    s.findPair.bindBlob(1, record.partner);
    s.findPair.bindBlob(2, record.own);
    if (s.findPair.step() == SQLITE_ROW) return s.findPair.columnInt(0);
    s.insertPair.reset();
    s.insertPair.bindBlob(1, record.partner);
    s.insertPair.bindBlob(2, record.own);
    return s.insertPair.step() == SQLITE_DONE ? sqlite3_last_insert_rowid(db) : 0;
}

std::optional<std::string> latestResult(Statement& latest, std::int64_t pair) {
    latest.reset();
    latest.bindInt(1, pair);
    if (latest.step() != SQLITE_ROW) return std::nullopt;
    return latest.columnBytes(0);
}

bool insertCheck(Statement& insert, std::int64_t pair, const CheckRecord& record) {
    insert.reset();
    insert.bindInt(1, pair);
    insert.bindInt(2, record.checkedAt);
    insert.bindText(3, record.result);
    insert.bindInt(4, record.verdict);
    insert.bindText(5, record.evidence);
    return insert.step() == SQLITE_DONE;
}

}  // namespace

Result<std::vector<PairChange>> HistoryStore::record(std::span<const CheckRecord> records) {
    if (m_empty) return Result<std::vector<PairChange>>::failure("History file " + m_path + " is open read-only.");
    std::vector<PairChange> changes;
    for (std::size_t start = 0; start < records.size(); start += kBatchSize) {
        const auto batch = records.subspan(start, std::min(kBatchSize, records.size() - start));
        if (Failure failed = recordBatch(batch, changes)) return Result<std::vector<PairChange>>::failure(*failed);
    }
    return changes;
}

Failure HistoryStore::recordBatch(std::span<const CheckRecord> batch, std::vector<PairChange>& changes) {
    sqlite3* db = m_db.get();
    // IMMEDIATE takes the write lock up front, so a busy file is waited for instead of failing mid-way.
    if (!execute(db, "BEGIN IMMEDIATE").empty()) return recordFailure();
    RecordStatements s(db);
    bool ok = s.ok();
    const std::size_t firstChange = changes.size();
    for (std::size_t i = 0; ok && i < batch.size(); ++i) {
        const CheckRecord& record = batch[i];
        const std::int64_t pair = pairId(db, s, record);
        std::optional<std::string> previous = pair ? latestResult(s.latest, pair) : std::nullopt;
        ok = pair != 0 && insertCheck(s.insertCheck, pair, record);
        const Change change = detectChange(previous, record.result);
        if (ok && change != Change::None)
            changes.push_back(
                {change, record.partner, record.own, record.result, std::move(previous), record.evidence});
    }
    if (ok && execute(db, "COMMIT").empty()) return std::nullopt;
    Failure failed = recordFailure();
    execute(db, "ROLLBACK");
    changes.resize(firstChange);
    return failed;
}

std::string HistoryStore::recordFailure() const {
    return "History file " + m_path + ": the checks could not be recorded (" + sqlite3_errmsg(m_db.get()) + ").";
}
