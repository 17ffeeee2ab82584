#include "corelib/text.h"
#include "history/cell_text.h"
#include "history/history_store.h"
#include "history/time_text.h"
#include "list/url_list.h"

namespace {

// The run of equal results at the end of each pair: a check starts a run when the check before it
// had another result; the latest such start is where the current result began.
constexpr std::string_view kPairsSql = R"(
WITH marked AS (
  SELECT pair_id, checked_at, result,
         LAG(result) OVER byTime AS previous,
         ROW_NUMBER() OVER byTime AS seq
  FROM checks WINDOW byTime AS (PARTITION BY pair_id ORDER BY checked_at, id)),
runs AS (
  SELECT pair_id, result, checked_at AS since, previous, MAX(seq) AS last_start
  FROM marked WHERE previous IS NULL OR previous <> result GROUP BY pair_id)
SELECT p.partner, p.own, r.result, r.since, r.previous,
       (SELECT count(*) FROM checks c WHERE c.pair_id = r.pair_id)
FROM runs r JOIN pairs p ON p.id = r.pair_id
WHERE (?1 = 0 OR (r.previous = ?3 AND r.result <> ?3)) AND (?2 IS NULL OR r.since >= ?2)
ORDER BY p.partner, p.own)";

bool partnerMatches(const std::string& partner, const std::string& loweredNeedle) {
    return loweredNeedle.empty() || lowerAscii(utf8Text(partner)).find(loweredNeedle) != std::string::npos;
}

}  // namespace

Result<std::vector<std::optional<LastCheck>>> HistoryStore::lastChecks(
    std::span<const std::pair<std::string, std::string>> pairs) {
    using Answer = Result<std::vector<std::optional<LastCheck>>>;
    std::vector<std::optional<LastCheck>> found(pairs.size());
    if (m_empty) return found;
    Statement latest(m_db.get(),
                     "SELECT c.checked_at, c.result FROM checks c JOIN pairs p ON p.id = c.pair_id "
                     "WHERE p.partner = ?1 AND p.own = ?2 ORDER BY c.checked_at DESC, c.id DESC LIMIT 1");
    if (!latest) return Answer::failure(failure("cannot be read"));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        latest.reset();
        latest.bindBlob(1, pairs[i].first);
        latest.bindBlob(2, pairs[i].second);
        const int code = latest.step();
        if (code == SQLITE_ROW)
            found[i] = LastCheck{latest.columnInt(0), latest.columnBytes(1)};
        else if (code != SQLITE_DONE)
            return Answer::failure(failure("cannot be read"));
    }
    return found;
}

Result<std::vector<CheckEntry>> HistoryStore::checks(std::string_view partner, std::string_view own) {
    std::vector<CheckEntry> entries;
    if (m_empty) return entries;
    Statement all(m_db.get(),
                  "SELECT c.checked_at, c.result, c.verdict, c.evidence FROM checks c JOIN pairs p ON p.id = c.pair_id "
                  "WHERE p.partner = ?1 AND p.own = ?2 ORDER BY c.checked_at DESC, c.id DESC");
    if (!all) return Result<std::vector<CheckEntry>>::failure(failure("cannot be read"));
    all.bindBlob(1, partner);
    all.bindBlob(2, own);
    int code;
    while ((code = all.step()) == SQLITE_ROW)
        entries.push_back(
            {all.columnInt(0), all.columnBytes(1), static_cast<int>(all.columnInt(2)), all.columnBytes(3)});
    if (code != SQLITE_DONE) return Result<std::vector<CheckEntry>>::failure(failure("cannot be read"));
    return entries;
}

Result<std::vector<PairSummary>> HistoryStore::pairs(const PairFilter& filter) {
    std::vector<PairSummary> found;
    if (m_empty) return found;
    Statement query(m_db.get(), kPairsSql);
    if (!query) return Result<std::vector<PairSummary>>::failure(failure("cannot be read"));
    query.bindInt(1, filter.lost ? 1 : 0);
    if (filter.since) query.bindInt(2, *filter.since);
    query.bindText(3, TEXT_OK);
    const std::string needle = lowerAscii(filter.partner);
    int code;
    while ((code = query.step()) == SQLITE_ROW) {
        PairSummary pair{query.columnBytes(0), query.columnBytes(1), query.columnBytes(2),
                         query.columnInt(3),   query.columnBytes(4), query.columnInt(5)};
        if (partnerMatches(pair.partner, needle)) found.push_back(std::move(pair));
    }
    if (code != SQLITE_DONE) return Result<std::vector<PairSummary>>::failure(failure("cannot be read"));
    return found;
}

std::string lastCheckText(const LastCheck& check) { return check.result + " " + dayUtc(check.checkedAt); }
