#include "history/standing_table.h"


#include "history/history_store.h"

std::pair<StandingRow, Change> nextStanding(const std::optional<StandingRow>& before, const std::string& result,
                                            Outcome outcome, std::int64_t when) {
    const Step step = advance(before ? std::optional(before->standing) : std::nullopt, outcome, when);
    StandingRow row = before.value_or(StandingRow{});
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

StandingStatements::StandingStatements(sqlite3* db)
    : m_read(db,
             "SELECT result, outcome, checked_at, since, previous, checks, failures, last_read_found, lost_since "
             "FROM standing WHERE pair_id = ?1"),
      m_write(db,
              "INSERT OR REPLACE INTO standing(pair_id, result, outcome, checked_at, since, previous, checks, "
              "failures, last_read_found, lost_since) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)") {}

std::optional<StandingRow> StandingStatements::read(std::int64_t pair, bool& failed) {
    m_read.reset();
    m_read.bindInt(1, pair);
    const int code = m_read.step();
    if (code != SQLITE_ROW) {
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
    if (!m_read.columnIsNull(7)) row.standing.lastReadFound = m_read.columnInt(7) != 0;
    if (!m_read.columnIsNull(8)) row.standing.lostSince = m_read.columnInt(8);
    return row;
}

bool StandingStatements::write(std::int64_t pair, const StandingRow& row) {
    m_write.reset();
    m_write.bindInt(1, pair);
    m_write.bindText(2, row.result);
    m_write.bindText(3, outcomeCode(row.outcome));
    m_write.bindInt(4, row.checkedAt);
    m_write.bindInt(5, row.since);
    row.previous ? m_write.bindText(6, *row.previous) : m_write.bindNull(6);
    m_write.bindInt(7, row.standing.checks);
    m_write.bindInt(8, row.standing.failures);
    row.standing.lastReadFound ? m_write.bindInt(9, *row.standing.lastReadFound) : m_write.bindNull(9);
    row.standing.lostSince ? m_write.bindInt(10, *row.standing.lostSince) : m_write.bindNull(10);
    return m_write.step() == SQLITE_DONE;
}

namespace {

// What a check recorded before outcomes were kept tells of its outcome: its verdict, and whether its
// record shows a page that was read. A "Not Find!" without such a record stays unknown: it may as well
// have been a page that could not be read.
Outcome legacyOutcome(int verdict, bool pageRead, bool textOnly) {
    switch (verdict) {
        case 1:
            return {textOnly ? OutcomeKind::TextOnly : OutcomeKind::Linked};
        case -3:
            return {OutcomeKind::Nofollow};
        case -2:
            return {OutcomeKind::DnsNotFound};
        case -1:
            return {pageRead ? OutcomeKind::Missing : OutcomeKind::None};
        case -11:
        case -12:
            return {OutcomeKind::Error};
        default:
            return verdict >= 100 ? statusOutcome(verdict) : Outcome{};
    }
}

}  // namespace

bool fillLegacyOutcomes(sqlite3* db) {
    Statement read(db,
                   "SELECT id, verdict, "
                   "CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.parsed') END, "
                   "CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.finalStatus') END, "
                   "CASE WHEN json_valid(evidence) THEN json_extract(evidence, '$.textOnly') END FROM checks");
    Statement write(db, "UPDATE checks SET outcome = ?2 WHERE id = ?1");
    if (!read || !write) return false;
    int code;
    while ((code = read.step()) == SQLITE_ROW) {
        const bool pageRead = read.columnInt(2) == 1 && read.columnInt(3) == 200;
        const Outcome outcome = legacyOutcome(static_cast<int>(read.columnInt(1)), pageRead, read.columnInt(4) == 1);
        if (outcome.kind == OutcomeKind::None) continue;
        write.reset();
        write.bindInt(1, read.columnInt(0));
        write.bindText(2, outcomeCode(outcome));
        if (write.step() != SQLITE_DONE) return false;
    }
    return code == SQLITE_DONE;
}

bool rekeyPairs(sqlite3* db) {
    // A new table of keyed pairs and a map from the old ids: no old key can collide with a new one.
    if (!execute(db, "CREATE TABLE keyed(id INTEGER PRIMARY KEY, partner BLOB NOT NULL, own BLOB NOT NULL, "
                     "UNIQUE(partner, own));"
                     "CREATE TEMP TABLE pair_map(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)")
             .empty())
        return false;
    Statement read(db, "SELECT id, partner, own FROM pairs ORDER BY id");
    Statement find(db, "SELECT id FROM keyed WHERE partner = ?1 AND own = ?2");
    Statement insert(db, "INSERT INTO keyed(partner, own) VALUES(?1, ?2)");
    Statement map(db, "INSERT INTO pair_map(old, new) VALUES(?1, ?2)");
    if (!read || !find || !insert || !map) return false;
    int code;
    while ((code = read.step()) == SQLITE_ROW) {
        const auto [partner, own] = pairKey(read.columnBytes(1), read.columnBytes(2));
        find.reset();
        find.bindBlob(1, partner);
        find.bindBlob(2, own);
        std::int64_t id = 0;
        if (find.step() == SQLITE_ROW) {
            id = find.columnInt(0);
        } else {
            insert.reset();
            insert.bindBlob(1, partner);
            insert.bindBlob(2, own);
            if (insert.step() != SQLITE_DONE) return false;
            id = sqlite3_last_insert_rowid(db);
        }
        map.reset();
        map.bindInt(1, read.columnInt(0));
        map.bindInt(2, id);
        if (map.step() != SQLITE_DONE) return false;
    }
    if (code != SQLITE_DONE) return false;
    read = Statement();
    return execute(db,
                   "UPDATE checks SET pair_id = (SELECT new FROM pair_map WHERE old = checks.pair_id);"
                   "DROP TABLE pairs; ALTER TABLE keyed RENAME TO pairs; DROP TABLE pair_map")
        .empty();
}

bool rebuildStanding(sqlite3* db) {
    Statement read(db, "SELECT pair_id, checked_at, result, outcome FROM checks ORDER BY pair_id, checked_at, id");
    StandingStatements standing(db);
    if (!read || !standing.ok()) return false;
    std::int64_t pair = 0;
    std::optional<StandingRow> row;
    const auto flush = [&] { return !row || standing.write(pair, *row); };
    int code;
    while ((code = read.step()) == SQLITE_ROW) {
        if (read.columnInt(0) != pair) {
            if (!flush()) return false;
            pair = read.columnInt(0);
            row.reset();
        }
        row = nextStanding(row, read.columnBytes(2), outcomeFromCode(read.columnBytes(3)), read.columnInt(1)).first;
    }
    return code == SQLITE_DONE && flush();
}
