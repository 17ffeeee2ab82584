// Times what the window's list does over many rows: sorting by a column, filtering by text and by
// kind, counting the kinds, and results landing one by one in a sorted, filtered list. Beside each,
// Qt's stock QSortFilterProxyModel doing the same over the same model (sorting by the shown text,
// filtering by a case-blind fixed string, counting by reading every result cell). Usage:
//   bench_view [rows] [results]
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "evidence/evidence.h"
#include "list/url_list_model.h"
#include "list/url_list_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kResults[] = {"OK", "OK", "OK", "Not Find!", "nofollow!", "域名无效!", "访问超时!", ""};

// Fills the list with the same rows on each run, because the generator starts from a fixed seed
// and its state alone picks the result, partner number and evidence figures.
void fill(UrlList& list, int rows) {
    unsigned state = 12345;
    for (int i = 0; i < rows; ++i) {
        state = state * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat soonest, so bits 8 to 10 pick the entry. They
        // still cycle every 2,048 rows, with each of the eight entries drawn equally often in a
        // cycle.
        const char* result = kResults[(state >> 8) % 8];
        // The text filter's "PARTNER12" matches partner numbers that begin with 12: 11,111 of the
        // 1,000,003 possible numbers, so it keeps about 1.1% of the rows.
        UrlRow& row = list.append(std::to_string(i + 1), "http://www.partner" + std::to_string(state % 1000003) +
                                                             ".example.com/links.html",
                                  "http://www.mysite.example.org/", result);
        // An empty result leaves the row without evidence, so the list mixes rows with and without
        // it.
        if (*result) {
            auto e = std::make_shared<Evidence>();
            e->probeStatus = 200;
            e->elapsedMs = long(state % 5000);
            e->links.push_back({"http://www.mysite.example.org/", {}, "友情链接 " + std::to_string(state % 97)});
            row.evidence = std::move(e);
        }
        if (i % 13 == 0) row.change = "丢失";
    }
}

// The proxy being measured: its rows are asked for after each step, as a view asks at once (a proxy
// may otherwise put its work off).
const QAbstractItemModel* g_shown = nullptr;

// Returns the shortest run, since interference from other work mostly lengthens a run. `prepare`
// goes before each run, outside the clock, to undo what the last one left.
double bestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e18;
    for (int r = 0; r < runs; ++r) {
        prepare();
        // Settles what `prepare` may have put off, so that it is not charged to `work`.
        if (g_shown) g_shown->rowCount();
        const auto start = Clock::now();
        work();
        // Read before the clock stops, so work put off until the first read counts too. If the
        // filter left no rows, the index is invalid and data() gives an empty value.
        if (g_shown) g_shown->index(0, 0).data();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// The last figure is ours divided by stock: 5 ms against 20 ms prints 0.25, and below 1 ours is
// the faster.
void report(const char* what, double ours, double stock) {
    std::printf("%-34s %9.1f ms   stock %9.1f ms   %6.2f x\n", what, ours, stock, ours / stock);
}


struct Figures {
    // All in milliseconds, perResult included; sorts[i] belongs to kSortColumns[i].
    double reset = 0, sorts[4] = {}, unsort = 0, text = 0, kind = 0, count = 0, perResult = 0;
};

// A column added here also needs room in Figures::sorts and a higher bound in the loops that run
// to 4.
const int kSortColumns[] = {COL_PARTNER, COL_RESULT, COL_ELAPSED, COL_NUMBER};

// Results land one by one while the list is sorted by result and filtered to failures.
double landResults(UrlList& list, UrlListModel& model, QSortFilterProxyModel& proxy, int results) {
    // Sorted before the clock starts. The filter is whatever the caller left set, so the kind
    // filter must be the last one applied.
    proxy.sort(COL_RESULT);
    const auto start = Clock::now();
    for (int i = 0; i < results; ++i) {
        // The stride scatters the landings: with 100,000 rows they hit 0, 7919, 15838 and so on,
        // and the fourteenth wraps round to 2947.
        const int row = int((i * 7919L) % list.size());
        // Each landing changes the sort key, and a switch between the two texts also moves the row
        // into or out of the filtered list.
        list.rows[row].result = list.rows[row].result == "OK" ? "Not Find!" : "OK";
        model.rowChanged(row);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / results;
}

// The order of steps matters: each filter is measured without the other, and the kind filter stays
// on for landResults.
Figures measureOurs(UrlList& list, UrlListModel& model, int results) {
    Figures f;
    UrlListProxy proxy(&model);
    g_shown = &proxy;
    const auto none = [] {};
    f.reset = bestMs(3, none, [&] { model.resetAll(); });
    // Going back to the unsorted order first makes each run a real sort; repeating the same column
    // and order could be skipped as already done.
    for (int i = 0; i < 4; ++i)
        f.sorts[i] = bestMs(3, [&] { proxy.sort(-1); }, [&] { proxy.sort(kSortColumns[i], Qt::AscendingOrder); });
    f.unsort = bestMs(3, [&] { proxy.sort(COL_PARTNER); }, [&] { proxy.sort(-1); });
    f.text = bestMs(3, [&] { proxy.setSearchText({}); }, [&] { proxy.setSearchText(QStringLiteral("PARTNER12")); });
    // The last timed run left the text filter on; cleared, the kind filter works over all rows.
    proxy.setSearchText({});
    f.kind = bestMs(3, [&] { proxy.setShownKinds(0); }, [&] { proxy.setShownKinds(kindBit(RowKind::NotFound)); });
    int counted = 0;
    f.count = bestMs(3, none, [&] { counted = proxy.count(RowKind::NotFound); });
    std::printf("(counted %d)\n", counted);
    f.perResult = landResults(list, model, proxy, results);
    // The proxy is a local, so the pointer must be cleared before it goes.
    g_shown = nullptr;
    return f;
}

// Takes the same steps in the same order as measureOurs, so the two results can be compared field
// by field.
Figures measureStock(UrlList& list, UrlListModel& model, int results) {
    Figures f;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // Needed for the upper-case search text to match the lower-case host names.
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    g_shown = &proxy;
    const auto none = [] {};
    f.reset = bestMs(3, none, [&] { model.resetAll(); });
    for (int i = 0; i < 4; ++i)
        f.sorts[i] = bestMs(3, [&] { proxy.sort(-1); }, [&] { proxy.sort(kSortColumns[i], Qt::AscendingOrder); });
    f.unsort = bestMs(3, [&] { proxy.sort(COL_PARTNER); }, [&] { proxy.sort(-1); });
    proxy.setFilterKeyColumn(COL_PARTNER);
    f.text = bestMs(3, [&] { proxy.setFilterFixedString({}); },
                    [&] { proxy.setFilterFixedString(QStringLiteral("PARTNER12")); });
    proxy.setFilterFixedString({});
    // The empty pattern lets all rows through whichever column is the key, so each run starts from
    // the full list.
    f.kind = bestMs(3, [&] { proxy.setFilterFixedString({}); }, [&] {
        proxy.setFilterKeyColumn(COL_RESULT);
        proxy.setFilterRegularExpression(QRegularExpression(QStringLiteral("^Not Find!$")));
    });
    int counted = 0;
    f.count = bestMs(3, none, [&] {
        // The step runs three times; without this the printed count would add up over the runs.
        counted = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            counted += model.index(r, COL_RESULT).data().toString() == QStringLiteral("Not Find!");
    });
    std::printf("(counted %d)\n", counted);
    f.perResult = landResults(list, model, proxy, results);
    g_shown = nullptr;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int results = argc > 2 ? std::atoi(argv[2]) : 2000;
    UrlList list;
    fill(list, rows);
    UrlListModel model(list);
    const Figures ours = measureOurs(list, model, results);
    // Our proxy is gone by now, so it no longer reacts to the model's signals during the stock
    // timings. The results landed for ours stay in the list, so the two printed counts may differ.
    const Figures stock = measureStock(list, model, results);
    std::printf("%d rows, best of 3; ours, then Qt's stock proxy\n", rows);
    report("list replaced (keys and counts)", ours.reset, stock.reset);
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("sort by %1").arg(model.headerData(kSortColumns[i], Qt::Horizontal).toString());
        report(name.toUtf8().constData(), ours.sorts[i], stock.sorts[i]);
    }
    report("back to the list's order", ours.unsort, stock.unsort);
    report("filter by text \"PARTNER12\"", ours.text, stock.text);
    report("filter by kind (Not Find!)", ours.kind, stock.kind);
    report("count a kind", ours.count, stock.count);
    // Converted to microseconds: 0.05 ms prints as 50.0 us.
    std::printf("%-34s %9.1f us   stock %9.1f us   %6.2f x\n", "one result landing (sorted, filtered)",
                ours.perResult * 1000, stock.perResult * 1000, ours.perResult / stock.perResult);
    std::printf("(%d results landed in each)\n", results);
    return 0;
}
