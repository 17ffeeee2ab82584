/*
 * Answers the reading questions about the history. The latest check of a pair and the filtered
 * list come from `standing`, which has one row a pair, while recent and full entries are walked in
 * `checks`. With m_empty set, the methods answer as for a history without checks and leave the
 * database alone. Otherwise they prepare a statement, bind, and step; an end other than
 * SQLITE_DONE where rows should run out makes the whole answer a failure, never a shortened list.
 */
#include <algorithm>

#include "corelib/text.h"
#include "history/cell_text.h"
#include "history/history_store.h"
#include "history/time_text.h"

namespace {

// One row a pair from `standing`; the partial indexes serve --lost and --unreachable.
constexpr std::string_view kPairsSql = R"(
SELECT p.partner, p.own, s.result, s.since, s.previous, s.checks, s.outcome, s.failures
FROM standing s JOIN pairs p ON p.id = s.pair_id
WHERE (?1 = 0 OR (s.lost_since IS NOT NULL AND s.failures = 0))
  AND (?2 IS NULL OR s.since >= ?2)
  AND (?3 IS NULL OR (s.failures > 0 AND s.failures >= ?3))
ORDER BY p.partner, p.own)";

// The needle must come in lowered already, as pairs() does once for all rows. The cell is
// converted to UTF-8 before the search, so one imported as GBK can still match a needle typed in
// UTF-8; SQL could not do that on the stored bytes.
bool partnerMatches(const std::string& partner, const std::string& loweredNeedle) {
    return loweredNeedle.empty() || lowerAscii(utf8Text(partner)).find(loweredNeedle) != std::string::npos;
}

}  // namespace

Result<std::vector<std::optional<LastCheck>>> HistoryStore::lastChecks(
    std::span<const std::pair<std::string, std::string>> pairs) {
    using Answer = Result<std::vector<std::optional<LastCheck>>>;
    // One slot for each pair asked about, in the same order. A pair the history does not know
    // keeps its empty slot, which is not an error.
    std::vector<std::optional<LastCheck>> found(pairs.size());
    if (m_empty) return found;
    Statement latest(m_db.get(),
                     "SELECT s.checked_at, s.result, s.outcome, s.failures FROM standing s "
                     "JOIN pairs p ON p.id = s.pair_id WHERE p.partner = ?1 AND p.own = ?2");
    if (!latest) return Answer::failure(failure("cannot be read"));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Recording builds its keys with the same pairKey, so a cell finds the row it was stored
        // under.
        const auto [partner, own] = pairKey(pairs[i].first, pairs[i].second);
        // After a step that gave a row the statement is still running, and SQLite refuses new
        // bindings until it is reset.
        latest.reset();
        // The keys are bound as blobs here and when stored. SQLite never treats a blob and a text
        // as equal, even with the same bytes, so binding text on one side would find nothing.
        latest.bindBlob(1, partner);
        latest.bindBlob(2, own);
        const int code = latest.step();
        if (code == SQLITE_ROW)
            found[i] = LastCheck{latest.columnInt(0), latest.columnBytes(1), outcomeFromCode(latest.columnBytes(2)),
                                 latest.columnInt(3)};
        else if (code != SQLITE_DONE)
            return Answer::failure(failure("cannot be read"));
    }
    return found;
}

Result<std::vector<std::vector<RecentCheck>>> HistoryStore::recentChecks(
    std::span<const std::pair<std::string, std::string>> pairs, std::size_t limit) {
    using Answer = Result<std::vector<std::vector<RecentCheck>>>;
    std::vector<std::vector<RecentCheck>> found(pairs.size());
    if (m_empty) return found;
    // checks_by_pair covers the walk: the pair's newest checks without reading their evidence.
    Statement recent(m_db.get(),
                     "SELECT c.checked_at, c.outcome FROM checks c "
                     "JOIN pairs p ON p.id = c.pair_id WHERE p.partner = ?1 AND p.own = ?2 "
                     "ORDER BY c.checked_at DESC, c.id DESC LIMIT ?3");
    if (!recent) return Answer::failure(failure("cannot be read"));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto [partner, own] = pairKey(pairs[i].first, pairs[i].second);
        recent.reset();
        recent.bindBlob(1, partner);
        recent.bindBlob(2, own);
        recent.bindInt(3, static_cast<std::int64_t>(limit));
        int code;
        while ((code = recent.step()) == SQLITE_ROW) {
            const Outcome outcome = outcomeFromCode(recent.columnBytes(1));
            found[i].push_back({recent.columnInt(0), outcome, checkMark(outcome)});
        }
        if (code != SQLITE_DONE) return Answer::failure(failure("cannot be read"));
        // The query runs newest first so that LIMIT keeps the newest; turning the rows round gives
        // them oldest first. Checks at 1, 2 and 3 with a limit of 2 are read as 3, 2 and returned
        // as 2, 3.
        std::reverse(found[i].begin(), found[i].end());
    }
    return found;
}

// The entries stay newest first, unlike those of recentChecks. Checks made at the same time are
// ordered by id, the one with the higher id first.
Result<std::vector<CheckEntry>> HistoryStore::checks(std::string_view partnerCell, std::string_view ownCell,
                                                     std::optional<std::size_t> limit) {
    std::vector<CheckEntry> entries;
    if (m_empty) return entries;
    Statement all(m_db.get(),
                  "SELECT c.checked_at, c.result, c.verdict, c.evidence, c.outcome FROM checks c "
                  "JOIN pairs p ON p.id = c.pair_id WHERE p.partner = ?1 AND p.own = ?2 "
                  "ORDER BY c.checked_at DESC, c.id DESC LIMIT ?3");
    if (!all) return Result<std::vector<CheckEntry>>::failure(failure("cannot be read"));
    const auto [partner, own] = pairKey(partnerCell, ownCell);
    all.bindBlob(1, partner);
    all.bindBlob(2, own);
    // SQLite takes a negative LIMIT as no limit at all, so one statement serves both cases.
    all.bindInt(3, limit ? static_cast<std::int64_t>(*limit) : -1);
    int code;
    while ((code = all.step()) == SQLITE_ROW)
        entries.push_back({all.columnInt(0), all.columnBytes(1), static_cast<int>(all.columnInt(2)),
                           all.columnBytes(3), outcomeFromCode(all.columnBytes(4))});
    if (code != SQLITE_DONE) return Result<std::vector<CheckEntry>>::failure(failure("cannot be read"));
    return entries;
}

Result<std::vector<PairSummary>> HistoryStore::pairs(const PairFilter& filter) {
    std::vector<PairSummary> found;
    if (m_empty) return found;
    Statement query(m_db.get(), kPairsSql);
    if (!query) return Result<std::vector<PairSummary>>::failure(failure("cannot be read"));
    query.bindInt(1, filter.lost ? 1 : 0);
    // A parameter left unbound is NULL, and that switches its condition in kPairsSql off. A filter
    // that is not set must therefore stay unbound; binding 0 would turn the condition on.
    if (filter.since) query.bindInt(2, *filter.since);
    if (filter.unreachable) query.bindInt(3, *filter.unreachable);
    const std::string needle = lowerAscii(filter.partner);
    int code;
    while ((code = query.step()) == SQLITE_ROW) {
        PairSummary pair{query.columnBytes(0), query.columnBytes(1), query.columnBytes(2),
                         query.columnInt(3),   query.columnBytes(4), query.columnInt(5),
                         outcomeFromCode(query.columnBytes(6)), query.columnInt(7)};
        // The partner text is matched here and not in SQL, so rows that fail it are still read.
        if (partnerMatches(pair.partner, needle)) found.push_back(std::move(pair));
    }
    if (code != SQLITE_DONE) return Result<std::vector<PairSummary>>::failure(failure("cannot be read"));
    return found;
}

// Asks `standing` and not `checks`: recording a check writes its pair's standing in the same
// transaction, so one row there is answer enough.
Result<bool> HistoryStore::isEmpty() {
    if (m_empty) return true;
    Statement any(m_db.get(), "SELECT EXISTS (SELECT 1 FROM standing)");
    // SELECT EXISTS gives exactly one row whether or not the table has any, so anything but a row
    // is an error.
    if (!any || any.step() != SQLITE_ROW) return Result<bool>::failure(failure("cannot be read"));
    return any.columnInt(0) == 0;
}

std::string lastCheckText(const LastCheck& check) { return check.result + " " + dayUtc(check.checkedAt); }
