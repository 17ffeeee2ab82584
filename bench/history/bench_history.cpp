// Times the history on the sizes a large user reaches: one run of N rows, then R runs of them, the
// pair list (all, lost) over the N x R checks, the window's last-check column for N rows, and, as
// the reference, the same records written one transaction each.
// Usage: bench_history FOLDER [rows] [runs] [rows for the one-transaction-each reference]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "history/history_store.h"
#include "list/url_list.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file that cannot be examined counts as 0 bytes, so main() can add the size of a -wal file
// without checking whether there is one.
long long fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// A typical record: one link with its attributes, as a check of a page with the own link writes it.
std::string typicalEvidence(int row) {
    // Only the number in finalUrl depends on the row, so the records are nearly equal in size and
    // the one for row 0 can stand for them in the bytes printed by main().
    Evidence e;
    e.probeStatus = e.finalStatus = 200;
    e.finalUrl = "http://partner" + std::to_string(row) + ".example/links.html";
    e.elapsedMs = 180;
    e.pageSize = 24000;
    e.charset = "utf-8";
    e.links.push_back({"http://my.example/", {}, "My site, the best of its kind"});
    e.outboundLinks = 40;
    e.parsed = true;
    return toJson(e);
}

// Every tenth pair loses its link at run 7, every tenth is unreachable until run 4 (a 404); the rest
// stay OK.
std::string resultOf(int row, int run) {
    // Runs count from 0 here. Row 20 is OK in runs 0 to 6 and not found from run 7 on; row 21 is
    // unreachable in runs 0 to 3 and OK from run 4 on. Of 100,000 rows, 10,000 change at each of
    // these two points.
    if (row % 10 == 0 && run >= 7) return std::string(TEXT_NOT_FOUND);
    if (row % 10 == 1 && run < 4) return std::string(TEXT_UNREACHABLE);
    return std::string(TEXT_OK);
}

Outcome outcomeOf(const std::string& result) {
    if (result == TEXT_OK) return {OutcomeKind::Linked};
    if (result == TEXT_NOT_FOUND) return {OutcomeKind::Missing};
    return {OutcomeKind::HttpStatus, 404};
}

// Runs lie a day apart and a hundred rows share each second: row 250 of run 2 gets 1,700,000,000 +
// 172,800 + 2. With 100,000 rows a run spans 1,000 seconds, so it ends well before the next one
// begins.
std::vector<CheckRecord> runOf(int rows, int run) {
    std::vector<CheckRecord> records;
    records.reserve(rows);
    for (int row = 0; row < rows; ++row)
        records.push_back({"http://partner" + std::to_string(row) + ".example/links.html", "my.example",
                           1'700'000'000 + run * 86400 + row / 100, resultOf(row, run), 1, typicalEvidence(row),
                           outcomeOf(resultOf(row, run))});
    return records;
}

HistoryStore openOrExit(const std::string& path) {
    auto store = HistoryStore::open(path);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        std::exit(1);
    }
    return std::move(*store);
}

// Unwraps a result or ends the program with status 1, so that no figure is printed for a step that
// failed.
template <typename T>
T orExit(Result<T> result) {
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

}  // namespace

namespace {

void benchRecording(const std::string& path, int rows, int runs) {
    HistoryStore store = openOrExit(path);
    for (int run = 0; run < runs; ++run) {
        // Built before the clock starts, so the time covers the store's work and not the making of
        // the records.
        const std::vector<CheckRecord> records = runOf(rows, run);
        const auto start = std::chrono::steady_clock::now();
        const std::size_t changes = orExit(store.record(records)).size();
        std::printf("record run %2d: %d rows in %.2f s (%zu changes)\n", run + 1, rows, secondsSince(start), changes);
    }
}

void benchQueries(const std::string& path, int rows) {
    HistoryStore store = openOrExit(path);
    auto start = std::chrono::steady_clock::now();
    const std::size_t all = orExit(store.pairs()).size();
    std::printf("pair list, all:  %zu pairs in %.2f s\n", all, secondsSince(start));
    start = std::chrono::steady_clock::now();
    PairFilter lost;
    lost.lost = true;
    const std::size_t lostPairs = orExit(store.pairs(lost)).size();
    std::printf("pair list, lost: %zu pairs in %.2f s\n", lostPairs, secondsSince(start));
    start = std::chrono::steady_clock::now();
    PairFilter partner;
    partner.partner = "partner4242";
    const std::size_t partnerPairs = orExit(store.pairs(partner)).size();
    std::printf("pair list, partner: %zu pairs in %.2f s\n", partnerPairs, secondsSince(start));
    start = std::chrono::steady_clock::now();
    PairFilter since;
    // The start of run 7, the same run in which every tenth pair loses its link. With the default
    // ten runs, runs 7, 8 and 9 lie at or after it.
    since.since = 1'700'000'000 + 7 * 86400;
    const std::size_t sincePairs = orExit(store.pairs(since)).size();
    std::printf("pair list, since: %zu pairs in %.2f s\n", sincePairs, secondsSince(start));
    std::vector<std::pair<std::string, std::string>> wanted;
    // The pairs must be spelled exactly as runOf() writes them to be found again. They are put
    // together outside the timed part.
    for (int row = 0; row < rows; ++row)
        wanted.emplace_back("http://partner" + std::to_string(row) + ".example/links.html", "my.example");
    start = std::chrono::steady_clock::now();
    const std::size_t found = orExit(store.lastChecks(wanted)).size();
    std::printf("last checks:     %zu pairs in %.2f s\n", found, secondsSince(start));
    start = std::chrono::steady_clock::now();
    // Takes a pair from the middle of the list. With 100,000 rows that is row 50,000, one of those
    // that lose their link. Four decimals, since a single pair takes far less time than the lists.
    const std::size_t checks = orExit(store.checks(wanted[rows / 2].first, wanted[rows / 2].second)).size();
    std::printf("checks of a pair: %zu in %.4f s\n", checks, secondsSince(start));
}

// The reference: every record its own transaction, as code without batching would write them.
void benchOneTransactionEach(const std::string& path, int rows) {
    HistoryStore store = openOrExit(path);
    const std::vector<CheckRecord> records = runOf(rows, 0);
    const auto start = std::chrono::steady_clock::now();
    // Passes a view of one record at a time, without copying it.
    for (const CheckRecord& record : records) orExit(store.record({&record, 1}));
    const double seconds = secondsSince(start);
    std::printf("one transaction each: %d rows in %.2f s (%.0f rows/s)\n", rows, seconds, rows / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history FOLDER [rows] [runs] [reference rows]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100'000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
    const int referenceRows = argc > 4 ? std::atoi(argv[4]) : 2'000;
    const std::string path = folder + "/history.sqlite";
    // Has to come first: the file size, the queries and the pruning below all work on what it
    // writes.
    benchRecording(path, rows, runs);
    // SQLite in write-ahead mode keeps recent pages in the -wal file until a checkpoint, so the
    // main file alone could read too small.
    const long long bytes = fileSize(path) + fileSize(path + "-wal");
    // The cast comes before the product so that rows times runs is computed in 64 bits; the size
    // is divided as a double to keep fractions.
    std::printf("file: %lld bytes for %lld checks = %.0f bytes a check (evidence %zu bytes)\n", bytes,
                static_cast<long long>(rows) * runs, static_cast<double>(bytes) / rows / runs,
                typicalEvidence(0).size());
    benchQueries(path, rows);
    // Goes to a database of its own, so the reference rows do not mix with the history measured
    // above.
    benchOneTransactionEach(folder + "/reference.sqlite", referenceRows);
    HistoryStore store = openOrExit(path);
    const auto start = std::chrono::steady_clock::now();
    // The cut is the start of run 5, so runs 0 to 4 lie before it: with the default sizes that is
    // 500,000 checks.
    const std::int64_t dropped = orExit(store.prune(1'700'000'000 + 5 * 86400));
    std::printf("prune the first 5 runs: %lld checks in %.2f s\n", static_cast<long long>(dropped),
                secondsSince(start));
    return 0;
}
