/*
 * Writes checks into the history and drops old ones, keeping each pair's row in `standing` in step
 * with its rows in `checks`. Recording goes batch by batch, and for each check finds or adds the
 * pair, stores the check and then moves the standing. Pruning deletes checks and lowers the counts
 * to match. Each batch, and each pruning, is one transaction that commits whole or is rolled back,
 * so the two tables cannot drift apart half-way.
 */
#include <algorithm>
#include <map>

#include "history/history_store.h"
#include "history/standing_table.h"

namespace {

// The statements one batch needs, prepared once for all its records.
struct RecordStatements {
    explicit RecordStatements(sqlite3* db)
        : findPair(db, "SELECT id FROM pairs WHERE partner = ?1 AND own = ?2"),
          insertPair(db, "INSERT INTO pairs(partner, own) VALUES(?1, ?2)"),
          insertCheck(db,
                      "INSERT INTO checks(pair_id, checked_at, result, verdict, evidence, outcome) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"),
          standing(db) {}

    // Tested once before a batch's loop, which then uses the statements without asking again.
    bool ok() const { return findPair && insertPair && insertCheck && standing.ok(); }

    Statement findPair, insertPair, insertCheck;
    StandingStatements standing;
};

// The pair's id, added when new; 0 on failure.
std::int64_t pairId(sqlite3* db, RecordStatements& s, const std::pair<std::string, std::string>& key) {
    s.findPair.reset();
    s.findPair.bindBlob(1, key.first);
    s.findPair.bindBlob(2, key.second);
    if (s.findPair.step() == SQLITE_ROW) return s.findPair.columnInt(0);
    s.insertPair.reset();
    s.insertPair.bindBlob(1, key.first);
    s.insertPair.bindBlob(2, key.second);
    // The row id has to be read straight after this insert, because the next insert on the
    // connection, that of the check, replaces it.
    return s.insertPair.step() == SQLITE_DONE ? sqlite3_last_insert_rowid(db) : 0;
}

bool insertCheck(Statement& insert, std::int64_t pair, const CheckRecord& record) {
    insert.reset();
    insert.bindInt(1, pair);
    insert.bindInt(2, record.checkedAt);
    insert.bindText(3, record.result);
    insert.bindInt(4, record.verdict);
    insert.bindText(5, record.evidence);
    insert.bindText(6, outcomeCode(record.outcome));
    return insert.step() == SQLITE_DONE;
}

}  // namespace

Result<std::vector<PairChange>> HistoryStore::record(std::span<const CheckRecord> records) {
    // An empty store has no database behind it to write to, so this stops before m_db is used.
    if (m_empty) return Result<std::vector<PairChange>>::failure("History file " + m_path + " is open read-only.");
    std::vector<PairChange> changes;
    for (std::size_t start = 0; start < records.size(); start += kBatchSize) {
        // The last batch takes what is left: with a batch size of 100, 250 records would go in as
        // 100, 100 and 50.
        const auto batch = records.subspan(start, std::min(kBatchSize, records.size() - start));
        // A failure ends the run, but batches committed before it stay in the file.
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
    // Marks where this batch's changes begin, so that a rollback can take back exactly those and
    // leave the ones of committed batches.
    const std::size_t firstChange = changes.size();
    for (std::size_t i = 0; ok && i < batch.size(); ++i) {
        const CheckRecord& record = batch[i];
        auto key = pairKey(record.partner, record.own);
        const std::int64_t pair = pairId(db, s, key);
        bool failed = pair == 0;
        // An empty `before` stands for a pair without a standing yet; `failed` is what tells a
        // read error apart from that. The old standing has to be read before it is overwritten
        // below.
        std::optional<StandingRow> before = failed ? std::nullopt : s.standing.read(pair, failed);
        // The check is stored before any replay, so that its own row is among those replayed.
        ok = !failed && insertCheck(s.insertCheck, pair, record);
        if (!ok) break;
        // A check made before the pair's latest (a run that overlapped another and finished later) takes
        // its place in time: the standing is replayed, and it changed nothing that is still so.
        if (before && record.checkedAt < before->checkedAt) {
            // Only a strictly earlier time comes here. Against a latest check at 200, one at 150
            // is replayed, while another at 200 goes the usual way and becomes the latest.
            const auto replayed = s.standing.replay(pair, failed);
            ok = !failed && replayed && s.standing.write(pair, *replayed);
            continue;
        }
        auto [after, change] = nextStanding(before, record.result, record.outcome, record.checkedAt);
        ok = s.standing.write(pair, after);
        // The change is noted once the standing is written. The key's strings are moved out in
        // this step, so `key` must not be used after it.
        if (ok && change != Change::None)
            changes.push_back({change, std::move(key.first), std::move(key.second), record.result,
                               before ? std::optional(before->result) : std::nullopt, record.evidence, record.outcome,
                               after.standing.failures, record.tag});
    }
    if (ok && execute(db, "COMMIT").empty()) return std::nullopt;
    // The message is fetched before ROLLBACK, since sqlite3_errmsg speaks of the latest call and
    // the rollback would replace the reason.
    Failure failed = recordFailure();
    execute(db, "ROLLBACK");
    changes.resize(firstChange);
    return failed;
}

// `before` is exclusive: a check made exactly then stays. Returns the number of checks dropped.
Result<std::int64_t> HistoryStore::prune(std::int64_t before) {
    if (m_empty) return std::int64_t{0};
    sqlite3* db = m_db.get();
    if (!execute(db, "BEGIN IMMEDIATE").empty()) return Result<std::int64_t>::failure(failure("cannot be pruned"));
    std::int64_t dropped = 0;
    Failure failed = dropChecks(before, dropped);
    if (!failed && execute(db, "COMMIT").empty()) return dropped;
    // dropChecks brings its own text when it fails; a text is needed here when the COMMIT is what
    // went wrong.
    if (!failed) failed = failure("cannot be pruned");
    execute(db, "ROLLBACK");
    return Result<std::int64_t>::failure(*failed);
}

// Must run inside the caller's transaction: on failure it returns with the deletions possibly done
// and the counts not yet lowered, and leaves the rollback to prune.
Failure HistoryStore::dropChecks(std::int64_t before, std::int64_t& dropped) {
    sqlite3* db = m_db.get();
    // Each pair's latest check stays, however old: it is where the pair stands.
    Statement drop(db,
                   "DELETE FROM checks WHERE checked_at < ?1 AND id NOT IN "
                   "(SELECT (SELECT c.id FROM checks c WHERE c.pair_id = s.pair_id "
                   "ORDER BY c.checked_at DESC, c.id DESC LIMIT 1) FROM standing s WHERE s.checked_at < ?1) "
                   "RETURNING pair_id");
    if (!drop) return failure("cannot be pruned");
    // Pairs whose latest check is not older than the cutoff need no exception, as the first
    // condition spares it already. Checks at 10, 20 and 30 with a cutoff of 40 lose 10 and 20 and
    // keep 30, and the count falls from 3 to 1.
    drop.bindInt(1, before);
    // A pair's count of checks is of those the file holds.
    std::map<std::int64_t, std::int64_t> gone;
    int code;
    while ((code = drop.step()) == SQLITE_ROW) ++gone[drop.columnInt(0)];
    // RETURNING gives one row for each deleted check, so `gone` is complete only once the
    // statement has run to its end.
    if (code != SQLITE_DONE) return failure("cannot be pruned");
    Statement count(db, "UPDATE standing SET checks = checks - ?2 WHERE pair_id = ?1");
    if (!count) return failure("cannot be pruned");
    for (const auto& [pair, checks] : gone) {
        count.reset();
        count.bindInt(1, pair);
        count.bindInt(2, checks);
        if (count.step() != SQLITE_DONE) return failure("cannot be pruned");
        dropped += checks;
    }
    return std::nullopt;
}

// Quotes the connection's latest error, so it has to be called before any other statement runs.
std::string HistoryStore::recordFailure() const {
    return "History file " + m_path + ": the checks could not be recorded (" + sqlite3_errmsg(m_db.get()) + ").";
}
