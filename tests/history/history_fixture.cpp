#include "tests/history/history_fixture.h"

#include <stdexcept>

#include "history/time_text.h"
#include "list/url_list.h"

std::int64_t dayAt(int day) { return *parseDayUtc("2026-11-14") + day * 86400 + 8 * 3600; }

CheckRecord check(std::string partner, std::string result, int day, std::string evidence) {
    const int verdict = result == TEXT_OK ? 1 : -1;
    return {std::move(partner), kOwn, dayAt(day), std::move(result), verdict, std::move(evidence)};
}

HistoryStore SmallHistory::openStore(HistoryStore::Access access) {
    auto store = HistoryStore::open(path, access);
    if (!store) throw std::runtime_error(store.error());
    return std::move(*store);
}

void SmallHistory::SetUp() {
    const std::string ok(TEXT_OK), missing(TEXT_NOT_FOUND), nofollow(TEXT_NOFOLLOW), timeout(TEXT_UNREACHABLE);
    // One run a day, as a scheduled check would record them.
    const std::vector<std::vector<CheckRecord>> runs = {
        {check("a.example", ok, 0), check("b.example", missing, 0), check("d.example", ok, 0),
         check("e.example", ok, 0)},
        {check("a.example", ok, 1), check("b.example", ok, 1), check("d.example", timeout, 1),
         check("e.example", nofollow, 1)},
        {check("a.example", missing, 2, R"({"finalStatus":200})"), check("c.example", nofollow, 2),
         check("d.example", ok, 2), check("e.example", missing, 2)},
        {check("a.example", missing, 3, R"({"finalStatus":404})"), check("d.example", ok, 3)},
    };
    HistoryStore store = openStore();
    for (const auto& run : runs) {
        auto changes = store.record(run);
        ASSERT_TRUE(changes) << changes.error();
        changesOfLastRun = std::move(*changes);
    }
}
