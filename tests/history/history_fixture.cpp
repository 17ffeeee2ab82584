/*
 * Writes a small history of four daily runs through the store itself, so that tests start from a
 * file with known results. dayAt, outcomeOf and check build the records; SetUp records the runs
 * from oldest to newest and keeps the changes of the newest. The store is local to SetUp, so a
 * test opens the file anew, with openStore or by its path.
 */
#include "tests/history/history_fixture.h"

#include <stdexcept>

#include "history/time_text.h"
#include "list/url_list.h"

// parseDayUtc gets a fixed valid day, so its result is used unchecked. dayAt(2) adds 172800 and
// 28800 seconds to midnight, giving 2026-11-16T08:00:00Z.
std::int64_t dayAt(int day) { return *parseDayUtc("2026-11-14") + day * 86400 + 8 * 3600; }

Outcome outcomeOf(std::string_view result) {
    if (result == TEXT_OK) return {OutcomeKind::Linked};
    if (result == TEXT_NOFOLLOW) return {OutcomeKind::Nofollow};
    if (result == TEXT_NOT_FOUND) return {OutcomeKind::Missing};
    if (result == TEXT_BAD_DOMAIN) return {OutcomeKind::DnsNotFound};
    return {OutcomeKind::HttpStatus, 404};
}

CheckRecord check(std::string partner, std::string result, int day, std::string evidence) {
    const int verdict = result == TEXT_OK ? 1 : -1;
    // Must come before the return, which moves result away.
    const Outcome outcome = outcomeOf(result);
    return {std::move(partner), kOwn, dayAt(day), std::move(result), verdict, std::move(evidence), outcome};
}

HistoryStore SmallHistory::openStore(HistoryStore::Access access) {
    auto store = HistoryStore::open(path, access);
    // Throws because the ASSERT macros cannot be used in a function that returns a value;
    // GoogleTest reports the exception as a failed test.
    if (!store) throw std::runtime_error(store.error());
    return std::move(*store);
}

void SmallHistory::SetUp() {
    const std::string ok(TEXT_OK), missing(TEXT_NOT_FOUND), nofollow(TEXT_NOFOLLOW), timeout(TEXT_UNREACHABLE);
    // One run a day, as a scheduled check would record them.
    const std::vector<std::vector<CheckRecord>> runs = {
        {check("http://a.example", ok, 0), check("http://b.example", missing, 0), check("http://d.example", ok, 0),
         check("http://e.example", ok, 0)},
        {check("http://a.example", ok, 1), check("http://b.example", ok, 1), check("http://d.example", timeout, 1),
         check("http://e.example", nofollow, 1)},
        {check("http://a.example", missing, 2, R"({"finalStatus":200})"), check("http://c.example", nofollow, 2),
         check("http://d.example", ok, 2), check("http://e.example", missing, 2)},
        {check("http://a.example", missing, 3, R"({"finalStatus":404})"), check("http://d.example", ok, 3)},
    };
    HistoryStore store = openStore();
    for (const auto& run : runs) {
        auto changes = store.record(run);
        ASSERT_TRUE(changes) << changes.error();
        changesOfLastRun = std::move(*changes);
    }
}
