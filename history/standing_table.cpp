#include "history/standing_table.h"

#include "evidence/judge.h"
#include "history/history_store.h"

std::pair<StandingRow, Change> nextStanding(const std::optional<StandingRow>& before, const std::string& result,
                                            Outcome outcome, std::int64_t when) {
    const Step step = advance(before ? std::optional(before->standing) : std::nullopt, outcome, when);
    StandingRow row = before.value_or(StandingRow{});
    // A first check or a changed result starts a new run; otherwise since and previous carry over
    // from the copied row. With result A at 10 and 20 and B at 30, the row after 20 has since 10
    // and no previous, and after 30 it has since 30 and previous A.
    if (!before || before->result != result) {
        row.previous = before ? std::optional(before->result) : std::nullopt;
        row.since = when;
    }
    row.standing = step.standing;
    row.result = result;
    row.outcome = outcome;
    row.checkedAt = when;
    return {std::move(row), step.change};
}

namespace {

std::string errorOf(sqlite3* db) { return sqlite3_errmsg(db); }

// Why the first of `statements` that did not prepare failed; none when all did.
template <typename... Statements>
Failure unprepared(const Statements&... statements) {
    // The fold goes left to right, and `||` binds tighter than `?:`, so a reason already held or a
    // prepared statement leaves `failed` as it is. For one good statement and two bad ones, the
    // first bad one's reason is returned.
    Failure failed;
    ((failed = failed || statements ? failed : Failure(statements.error())), ...);
    return failed;
}

// The order a pair's checks are replayed in: the time they were made, then the order they came.
constexpr std::string_view kReplayOrder = " ORDER BY checked_at, id";

}  // namespace

StandingStatements::StandingStatements(sqlite3* db)
    : m_read(db,
             "SELECT result, outcome, checked_at, since, previous, checks, failures, last_read_found, lost_since "
             "FROM standing WHERE pair_id = ?1"),
      m_write(db,
              "INSERT INTO standing(pair_id, result, outcome, checked_at, since, previous, checks, "
              "failures, last_read_found, lost_since) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
              "ON CONFLICT(pair_id) DO UPDATE SET result = excluded.result, outcome = excluded.outcome, "
              "checked_at = excluded.checked_at, since = excluded.since, previous = excluded.previous, "
              "checks = excluded.checks, failures = excluded.failures, last_read_found = excluded.last_read_found, "
              "lost_since = excluded.lost_since"),
      m_replay(db, "SELECT checked_at, result, outcome FROM checks WHERE pair_id = ?1" + std::string(kReplayOrder)) {}

std::optional<StandingRow> StandingStatements::read(std::int64_t pair, bool& failed) {
    m_read.reset();
    m_read.bindInt(1, pair);
    const int code = m_read.step();
    if (code != SQLITE_ROW) {
        // SQLITE_DONE means the pair has no row, which is no error. When a row is found `failed`
        // is not touched, so the caller must start it at false.
        failed = code != SQLITE_DONE;
        return std::nullopt;
    }
    StandingRow row;
    row.result = m_read.columnBytes(0);
    row.outcome = outcomeFromCode(m_read.columnBytes(1));
    row.checkedAt = m_read.columnInt(2);
    row.since = m_read.columnInt(3);
    if (!m_read.columnIsNull(4)) row.previous = m_read.columnBytes(4);
    row.standing.checks = m_read.columnInt(5);
    row.standing.failures = m_read.columnInt(6);
    // Three states are kept in one column: NULL for no value, 0 for false and anything else for
    // true.
    if (!m_read.columnIsNull(7)) row.standing.lastReadFound = m_read.columnInt(7) != 0;
    if (!m_read.columnIsNull(8)) row.standing.lostSince = m_read.columnInt(8);
    // Finished here: a statement left on its row would keep the batch from committing.
    m_read.reset();
    return row;
}

bool StandingStatements::write(std::int64_t pair, const StandingRow& row) {
    m_write.reset();
    m_write.bindInt(1, pair);
    m_write.bindText(2, row.result);
    m_write.bindText(3, outcomeCode(row.outcome));
    m_write.bindInt(4, row.checkedAt);
    m_write.bindInt(5, row.since);
    // An absent optional is stored as NULL, which read() turns back into an absent one. An empty
    // previous result is bound as empty text, so it stays distinct from none.
    row.previous ? m_write.bindText(6, *row.previous) : m_write.bindNull(6);
    m_write.bindInt(7, row.standing.checks);
    m_write.bindInt(8, row.standing.failures);
    row.standing.lastReadFound ? m_write.bindInt(9, *row.standing.lastReadFound) : m_write.bindNull(9);
    row.standing.lostSince ? m_write.bindInt(10, *row.standing.lostSince) : m_write.bindNull(10);
    return m_write.step() == SQLITE_DONE;
}

std::optional<StandingRow> StandingStatements::replay(std::int64_t pair, bool& failed) {
    m_replay.reset();
    m_replay.bindInt(1, pair);
    // Starts from nothing rather than from the stored row, so that a check arriving late takes its
    // place by time and the run and counts are worked out anew.
    std::optional<StandingRow> row;
    int code;
    while ((code = m_replay.step()) == SQLITE_ROW) {
        const Outcome outcome = outcomeFromCode(m_replay.columnBytes(2));
        row = nextStanding(row, m_replay.columnBytes(1), outcome, m_replay.columnInt(0)).first;
    }
    // After an error the row covers just the checks read so far, so `failed` must be looked at
    // before the row is used.
    failed = code != SQLITE_DONE;
    return row;
}

namespace {

// What a check recorded before the history kept outcomes tells of its outcome. A record written since
// outcomes were kept names it: that is the checker's own word. An older record shows at most a parsed
// page that answered 200, and a "Not Find!" without one stays unknown: the checker said the same for
// a page it could not read.
Outcome legacyOutcome(int verdict, Outcome recorded, bool parsedPage, bool textOnly) {
    // A recorded outcome wins over the verdict; the cases below serve the checks whose record
    // names none.
    if (recorded.kind != OutcomeKind::None) return recorded;
    switch (verdict) {
        case 1:
            return {textOnly ? OutcomeKind::TextOnly : OutcomeKind::Linked};
        case -3:
            return {OutcomeKind::Nofollow};
        case -2:
            return {OutcomeKind::DnsNotFound};
        case -1:
            return {parsedPage ? OutcomeKind::Missing : OutcomeKind::None};
        case -11:
        case -12:
            return {OutcomeKind::Error};
        default:
            // From 100 up the verdict is passed on as a status, so 404 goes to statusOutcome; a
            // leftover such as 0 gets the default Outcome.
            return verdict >= 100 ? statusOutcome(verdict) : Outcome{};
    }
}

// Runs `update` (id ?1, outcome ?2) for each check whose outcome `decide` gives from the row of `read`.
template <typename Decide>
Failure setOutcomes(sqlite3* db, std::string_view read, Decide decide) {
    // Column 0 of `read` must be the check's id, which the update uses; the columns after it are
    // for `decide` alone.
    Statement rows(db, read);
    Statement write(db, "UPDATE checks SET outcome = ?2 WHERE id = ?1");
    if (Failure failed = unprepared(rows, write)) return failed;
    int code;
    while ((code = rows.step()) == SQLITE_ROW) {
        const std::optional<Outcome> outcome = decide(rows);
        // No outcome from `decide` means leave the stored one as it is.
        if (!outcome) continue;
        write.reset();
        write.bindInt(1, rows.columnInt(0));
        write.bindText(2, outcomeCode(*outcome));
        // Updates made before the error stay in place until the caller rolls its transaction back.
        if (write.step() != SQLITE_DONE) return errorOf(db);
    }
    if (code != SQLITE_DONE) return errorOf(db);
    return std::nullopt;
}

}  // namespace

// json_extract raises an error on malformed JSON, which would end the whole step at one bad
// record. The json_valid guards give NULL instead, which reads below as 0 or an empty text, so
// such a check is judged by its verdict alone.
Failure fillLegacyOutcomes(sqlite3* db) {
    return setOutcomes(db,
                       "SELECT id, verdict, "
                       "CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.outcome') END, "
                       "CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.parsed') END, "
                       "CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.finalStatus') END, "
                       "CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.textOnly') END FROM checks",
                       [](const Statement& row) -> std::optional<Outcome> {
                           const bool parsedPage = row.columnInt(3) == 1 && row.columnInt(4) == 200;
                           const Outcome outcome =
                               legacyOutcome(static_cast<int>(row.columnInt(1)), outcomeFromCode(row.columnBytes(2)),
                                             parsedPage, row.columnInt(5) == 1);
                           if (outcome.kind == OutcomeKind::None) return std::nullopt;
                           return outcome;
                       });
}

// The json calls in the select list need no guard of their own, since WHERE lets through just the
// rows whose evidence is valid JSON with parsed equal to 1. The stored outcome decides whether a
// check is judged again, so outcomes missing from older data must be filled in before this runs.
Failure judgeByLinks(sqlite3* db) {
    // The record's own links, those among them marked nofollow, and whether the own URL stood elsewhere.
    return setOutcomes(
        db,
        "SELECT id, outcome, (SELECT count(*) FROM json_each(evidence, '$.links')), "
        "(SELECT count(*) FROM json_each(evidence, '$.links') AS link WHERE link.type = 'object' "
        "AND EXISTS (SELECT 1 FROM json_each(link.value, '$.rel') AS rel WHERE rel.value = 'nofollow')), "
        "json_extract(evidence, '$.textOnly') FROM checks "
        "WHERE (CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.parsed') END) = 1",
        [](const Statement& row) -> std::optional<Outcome> {
            const Outcome recorded = outcomeFromCode(row.columnBytes(1));
            // A check that did not count as a read page keeps its outcome, even where its record
            // holds links.
            if (!pageWasRead(recorded)) return std::nullopt;
            const Outcome judged{judgeOwnLinks(static_cast<std::size_t>(row.columnInt(2)),
                                               static_cast<std::size_t>(row.columnInt(3)), row.columnInt(4) == 1)};
            // An unchanged judgement gives none, which spares the write.
            return judged == recorded ? std::nullopt : std::optional(judged);
        });
}

namespace {

// Reads every old pair and maps it to its keyed one. The statements end here, before the tables they
// read are dropped: SQLite refuses to drop a table while any statement of the connection is running.
Failure mapPairs(sqlite3* db) {
    Statement read(db, "SELECT id, partner, own FROM pairs ORDER BY id");
    Statement find(db, "SELECT id FROM keyed WHERE partner = ?1 AND own = ?2");
    Statement insert(db, "INSERT INTO keyed(partner, own) VALUES(?1, ?2)");
    Statement map(db, "INSERT INTO pair_map(old, new) VALUES(?1, ?2)");
    if (Failure failed = unprepared(read, find, insert, map)) return failed;
    int code;
    // Old pairs whose keys come out equal share one new id. If old pairs 1 and 3 have the same key
    // and 2 another, 1 is inserted as 1, 2 as 2, and 3 is found as 1, so the map holds 1 to 1, 2
    // to 2 and 3 to 1.
    while ((code = read.step()) == SQLITE_ROW) {
        const auto [partner, own] = pairKey(read.columnBytes(1), read.columnBytes(2));
        find.reset();
        find.bindBlob(1, partner);
        find.bindBlob(2, own);
        std::int64_t id = 0;
        const int found = find.step();
        if (found == SQLITE_ROW) {
            id = find.columnInt(0);
        } else if (found != SQLITE_DONE) {
            return errorOf(db);
        } else {
            insert.reset();
            insert.bindBlob(1, partner);
            insert.bindBlob(2, own);
            if (insert.step() != SQLITE_DONE) return errorOf(db);
            // Taken before the insert into pair_map, which would replace the connection's last row
            // id.
            id = sqlite3_last_insert_rowid(db);
        }
        find.reset();
        map.reset();
        map.bindInt(1, read.columnInt(0));
        map.bindInt(2, id);
        if (map.step() != SQLITE_DONE) return errorOf(db);
    }
    if (code != SQLITE_DONE) return errorOf(db);
    return std::nullopt;
}

}  // namespace

Failure rekeyPairs(sqlite3* db) {
    // A new table of keyed pairs and a map from the old ids: no old key can collide with a new one.
    if (Failure failed =
            tryExecute(db,
                       "CREATE TABLE keyed(id INTEGER PRIMARY KEY, partner BLOB NOT NULL, own BLOB NOT NULL, "
                       "UNIQUE(partner, own));"
                       "CREATE TEMP TABLE pair_map(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)"))
        return failed;
    if (Failure failed = mapPairs(db)) return failed;
    // The checks must move to their new ids while the map still exists. The new table takes the
    // name `pairs` after the old one is dropped, as two tables cannot share it. Checks of merged
    // pairs now carry one id, so their histories interleave by time when replayed.
    return tryExecute(db,
                      "UPDATE checks SET pair_id = (SELECT new FROM pair_map WHERE old = checks.pair_id);"
                      "DROP TABLE pairs; ALTER TABLE keyed RENAME TO pairs; DROP TABLE pair_map");
}

Failure rebuildStanding(sqlite3* db) {
    if (Failure failed = tryExecute(db, "DELETE FROM standing")) return failed;
    // Sorting by pair first brings a pair's checks together, so one pass with one row in memory is
    // enough; within a pair the order is that of replay().
    Statement read(db, "SELECT pair_id, checked_at, result, outcome FROM checks ORDER BY pair_id, checked_at, id");
    StandingStatements standing(db);
    if (Failure failed = unprepared(read)) return failed;
    if (!standing.ok()) return standing.error();
    std::int64_t pair = 0;
    std::optional<StandingRow> row;
    // True when there is nothing to write yet, as before the first pair, or when the write
    // succeeded.
    const auto flush = [&] { return !row || standing.write(pair, *row); };
    int code;
    while ((code = read.step()) == SQLITE_ROW) {
        if (read.columnInt(0) != pair) {
            // A pair's row is written when the next pair begins. For checks of pairs 1, 1, 2, row
            // 1 is written at the third check and row 2 by the flush after the loop.
            if (!flush()) return errorOf(db);
            pair = read.columnInt(0);
            // Without this the next pair's first check would continue the counts and run of the
            // pair before it.
            row.reset();
        }
        row = nextStanding(row, read.columnBytes(2), outcomeFromCode(read.columnBytes(3)), read.columnInt(1)).first;
    }
    // The order matters: after a read error flush() is not called, so a pair read halfway is not
    // stored and errorOf gives the reason for the read.
    if (code != SQLITE_DONE || !flush()) return errorOf(db);
    return std::nullopt;
}
