// Times import, duplicate removal (hash set and the quadratic walk), invalid removal and export on a
// generated list file, and the memory the rows take. Usage:
//   bench_list <folder for the generated files> [rows] [rows for the quadratic walk]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "bench/list/quadratic_walk.h"
#include "list/clean.h"
#include "corelib/file_write.h"
#include "list/export.h"
#include "list/import.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lines "partner,own" where every second line repeats an earlier partner; a few lines are malformed
// or carry an ignore key, as real lists do.
std::string generateList(int rows) {
    std::string text;
    text.reserve(static_cast<std::size_t>(rows) * 64);
    unsigned state = 12345;
    for (int i = 0; i < rows; ++i) {
        // A fixed start value makes the list the same each time, and unsigned overflow simply
        // wraps. The shift by 8 below skips the low bits, which repeat quickly in such a
        // generator. For i = 5 the remainder is 0, 1 or 2, so the site is 0, 2 or 4.
        state = state * 1103515245u + 12345u;
        // Odd lines repeat an earlier even line's site, so exactly half the rows are duplicates.
        const int site = i % 2 == 0 ? i : 2 * static_cast<int>((state >> 8) % static_cast<unsigned>((i + 1) / 2));
        // The form depends on the site alone, so a repeated site gives the same text again. Sites
        // are even: the first malformed one is 102 (97 + 5), the first spam one 108 (101 + 7).
        if (site % 97 == 5)
            text += "bad entry " + std::to_string(site);
        else if (site % 101 == 7)
            text += "http://spam" + std::to_string(site) + ".example.net/";
        else
            text += "http://www.partner" + std::to_string(site) + ".example.com/links.html";
        text += ",http://www.mysite.example.org/\r\n";
    }
    return text;
}

// Looks for the VmRSS label in Linux's process status and takes the number after it; -1 when the
// label is not found.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return -1;
}

// Milliseconds of the fastest of `runs` runs; `prepare` runs untimed before each.
double bestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    // Higher than a real time, so the first run always replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Deals out the eight results in turn, so row 10 gets results[2]. The mix is the same on each
// call.
void withResults(UrlList& list) {
    static const char* const results[] = {"OK", "", "Not Find!", "OK", "执行中", "", "域名无效!", "nofollow!"};
    for (std::size_t i = 0; i < list.rows.size(); ++i) list.rows[i].result = results[i % 8];
}

void fail(const std::string& what) {
    std::fprintf(stderr, "bench_list: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: bench_list <folder> [rows] [rows for the quadratic walk]");
    const std::string folder = argv[1];
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    // The walk's time grows with the square of the rows, so a tenth of them takes about a
    // hundredth of the time.
    const int quadraticRows = argc > 3 ? std::atoi(argv[3]) : rows;
    const std::string listPath = folder + "/list.txt";
    const std::string exportPath = folder + "/export_all.txt";
    // The key "spam" occurs in the hosts that generateList() writes for some sites.
    const ImportOptions options{true, "", "spam, ads"};

    if (auto reason = writeFileThrough(listPath, generateList(rows))) fail(listPath + ": " + *reason);

    const long rssBefore = residentKb();
    UrlList list;
    std::string content;
    const double importMs = bestMs(
        5, [] {},
        [&] {
            if (auto reason = readWholeFile(listPath, content)) fail(listPath + ": " + *reason);
            importText(content, options, list);
        });
    // Assigning a new string gives the text's memory back, which clear() would not do, so the
    // reading below is mostly the rows.
    content = std::string();
    const long rssWithRows = residentKb();
    const int imported = list.size();

    UrlList working;
    int removed = 0;
    // Removal changes the list, so each run starts from a fresh copy, made in the untimed step.
    const double dedupeMs = bestMs(
        5, [&] { working = list; }, [&] { removed = removeDuplicateRows(working); });
    const int dedupeRemoved = removed;

    UrlList quadratic = list;
    // The min() keeps resize() from adding blank rows when the argument is larger than the list.
    quadratic.rows.resize(static_cast<std::size_t>(std::min(quadraticRows, quadratic.size())));
    const int quadraticInput = quadratic.size();
    // Timed once only: the walk shortens the list in place, and a second run would find the
    // duplicates already gone.
    const double quadraticMs = bestMs(
        1, [] {}, [&] { removed = removeDuplicateRowsQuadratic(quadratic); });
    const int quadraticRemoved = removed;

    withResults(list);
    const double purgeMs = bestMs(
        5, [&] { working = list; }, [&] { removed = removeInvalidRows(working); });
    const int purgeRemoved = removed;

    int lines = 0;
    // Exports the full list, since the removals above worked on copies.
    const double exportMs = bestMs(
        5, [] {},
        [&] {
            if (auto reason = writeFileThrough(exportPath, exportText(list, EXPORT_ALL, true, lines)))
                fail(exportPath + ": " + *reason);
        });

    rusage usage{};
    // The peak covers the whole process, with the copies and the generated text, so it is not the
    // memory of the rows alone.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows imported              %8d\n", imported);
    std::printf("import (read + rows)       %8.1f ms\n", importMs);
    std::printf("duplicates, hash set       %8.1f ms  (%d removed)\n", dedupeMs, dedupeRemoved);
    std::printf("duplicates, quadratic walk %8.1f ms  (%d removed of %d rows)\n", quadraticMs, quadraticRemoved,
                quadraticInput);
    std::printf("invalid rows               %8.1f ms  (%d removed)\n", purgeMs, purgeRemoved);
    std::printf("export all (text + fsync)  %8.1f ms  (%d lines)\n", exportMs, lines);
    std::printf("resident memory of rows    %8ld KB\n", rssWithRows - rssBefore);
    std::printf("max resident (process)    %8ld KB\n", usage.ru_maxrss);
    return 0;
}
