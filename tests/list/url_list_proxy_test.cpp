/*
 * Exercises the proxy that sorts and filters the list model's rows for display, and the function
 * that copies shown rows as text. The fixture chains list, model and proxy; a test edits the list,
 * tells the model, and looks at what comes out of the proxy. Expected orders are given as row
 * positions in the list, so a case reads as "which list rows are shown, and in what order". The
 * proxy also counts rows per kind, and those counts cover the whole list whatever the filter
 * hides.
 */
#include "list/url_list_proxy.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>

#include "evidence/evidence.h"
#include "list/table_text.h"
#include "list/url_list_model.h"

namespace {

// Without an anchor the evidence gets no link at all, which suits the tests that care about time
// and status alone.
std::shared_ptr<const Evidence> tookMs(long ms, std::string anchor = {}) {
    auto e = std::make_shared<Evidence>();
    e->elapsedMs = ms;
    e->probeStatus = 200;
    if (!anchor.empty()) e->links.push_back({"http://mine.example/", {}, std::move(anchor)});
    return e;
}

// Six rows in the list's order; the number column runs 9, 10, 11 so that text order would differ.
class ShownRows : public ::testing::Test {
protected:
    // Rows 2 and 5 have no evidence, so they have no time to sort by. The change texts on rows 1
    // and 5 put those rows into a second kind besides the one from their result.
    void SetUp() override {
        add("9", "http://Beta.example/", "OK", 300, "Friends");
        add("10", "http://alpha.example/", "Not Find!", 1200);
        add("11", "http://gamma.example/", "");
        add("12", "http://delta.example/", "nofollow!", 50, "合作伙伴");
        add("13", "http://ALPHA.example/links", "OK", 700);
        add("14", "http://epsilon.example/", "访问超时!");
        list.rows[1].change = "丢失";
        list.rows[5].change = "无法访问 (2)";
        model.resetAll();
    }
    void add(const char* number, const char* partner, const char* result, long ms = -1, std::string anchor = {}) {
        UrlRow& row = list.append(number, partner, "mine.example", result);
        // A negative time means no evidence, which is not the same as a check that took 0 ms.
        if (ms >= 0) row.evidence = tookMs(ms, std::move(anchor));
    }
    // Translates each shown position back to its row in the list, in display order.
    std::vector<int> shown() const {
        std::vector<int> rows;
        for (int r = 0; r < proxy.rowCount(); ++r) rows.push_back(proxy.sourceRow(r));
        return rows;
    }

    // Declaration order matters: each member refers to the one before it, so they are built from
    // the list up and destroyed from the tester down.
    UrlList list;
    UrlListModel model{list};
    UrlListProxy proxy{&model};
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ShownRows, SortsByAnyColumnAndGoesBackToTheListsOrder) {
    // By partner, case is ignored: the two alpha rows (1 and 4) come before Beta (0), then delta,
    // epsilon and gamma. By time, the rows without one (2 and 5) lead the ascending order,
    // followed by 50, 300, 700 and 1200 ms; descending is its exact reverse.
    const struct {
        const char* name;
        int column;
        Qt::SortOrder order;
        std::vector<int> rows;
    } cases[] = {
        {"number as a number", COL_NUMBER, Qt::AscendingOrder, {0, 1, 2, 3, 4, 5}},
        {"number descending", COL_NUMBER, Qt::DescendingOrder, {5, 4, 3, 2, 1, 0}},
        {"partner in any case, ties in list order", COL_PARTNER, Qt::AscendingOrder, {1, 4, 0, 3, 5, 2}},
        {"result by kind, unchecked last", COL_RESULT, Qt::AscendingOrder, {0, 4, 3, 1, 5, 2}},
        {"time taken, none first", COL_ELAPSED, Qt::AscendingOrder, {2, 5, 3, 0, 4, 1}},
        {"time taken, longest first", COL_ELAPSED, Qt::DescendingOrder, {1, 4, 0, 3, 5, 2}},
        {"the list's order", -1, Qt::AscendingOrder, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one proxy, so the last one, column -1, shows that the list's order
        // returns after a real sort and not just on a fresh proxy.
        proxy.sort(c.column, c.order);
        EXPECT_EQ(shown(), c.rows);
        // Each shown row reads its own source row.
        for (int r = 0; r < proxy.rowCount(); ++r)
            EXPECT_EQ(proxy.index(r, COL_PARTNER).data().toString(),
                      QString::fromStdString(list.rows[c.rows[r]].partner));
    }
}

TEST_F(ShownRows, FiltersByTextAndKindsWhileCountingTheWholeList) {
    // A kinds value of 0 means no restriction by kind. Several bits let a row through if it has
    // any of them, while text and kinds must both match: "alpha" finds rows 1 and 4, and NotFound
    // leaves row 1.
    const struct {
        const char* name;
        QString text;
        RowKinds kinds;
        std::vector<int> rows;
    } cases[] = {
        {"everything", "", 0, {0, 1, 2, 3, 4, 5}},
        {"partner in any case", "alpha", 0, {1, 4}},
        {"anchor text", "FRIENDS", 0, {0}},
        {"anchor text in Chinese", "伙伴", 0, {3}},
        {"own URL", "mine.EXAMPLE", 0, {0, 1, 2, 3, 4, 5}},
        {"one kind", "", kindBit(RowKind::Ok), {0, 4}},
        {"either of two kinds", "", kindBit(RowKind::Unchecked) | kindBit(RowKind::Lost), {1, 2}},
        {"history's unreachable", "", kindBit(RowKind::Unreachable), {5}},
        {"text and kind", "alpha", kindBit(RowKind::NotFound), {1}},
        {"nothing matches", "zzz", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and kinds are both set for each case, so nothing carries over from the one before.
        proxy.setSearchText(c.text);
        proxy.setShownKinds(c.kinds);
        EXPECT_EQ(shown(), c.rows);
    }
    // The counts add up to 8 for six rows, because row 1 is both NotFound and Lost and row 5 both
    // TimedOut and Unreachable. They are read while the last filter, "zzz", still shows nothing.
    const std::pair<RowKind, int> counts[] = {{RowKind::Ok, 2},        {RowKind::Nofollow, 1}, {RowKind::NotFound, 1},
                                             {RowKind::BadDomain, 0}, {RowKind::TimedOut, 1}, {RowKind::Unchecked, 1},
                                             {RowKind::Lost, 1},      {RowKind::Unreachable, 1}};
    for (const auto& [kind, count] : counts) {
        SCOPED_TRACE(std::string(rowKindLabel(kind)));
        EXPECT_EQ(proxy.count(kind), count) << "the filter does not change the counts";
    }
}

TEST_F(ShownRows, ResultsDuringARunLandInTheirRowsAndMoveThemOneByOne) {
    // Puts the fixture's rows back to unchecked, as they stand before a run begins.
    for (UrlRow& row : list.rows) row.result.clear(), row.evidence.reset(), row.change.clear();
    model.resetAll();
    proxy.sort(COL_ELAPSED, Qt::DescendingOrder);
    proxy.setShownKinds(kindBit(RowKind::Ok) | kindBit(RowKind::NotFound));
    // Unchecked is not among the shown kinds, so the run starts with an empty view and rows enter
    // it as their results land.
    EXPECT_EQ(shown(), std::vector<int>{});
    EXPECT_EQ(proxy.count(RowKind::Unchecked), 6);
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    QSignalSpy counted(&proxy, &UrlListProxy::countsChanged);

    // Stores result and evidence first and signals afterwards, because the proxy sorts and counts
    // from what the row holds when the signal arrives.
    const auto land = [&](int row, const char* result, long ms) {
        list.rows[row].result = result;
        list.rows[row].evidence = tookMs(ms);
        model.rowChanged(row);
    };
    land(4, "OK", 100);
    land(2, "nofollow!", 900);  // not a shown kind
    land(0, "Not Find!", 500);
    // 500 ms comes before 100 ms, so row 0 precedes row 4. Row 2 has landed too, but its kind is
    // filtered out.
    EXPECT_EQ(shown(), (std::vector<int>{0, 4}));
    land(5, "OK", 800);
    EXPECT_EQ(shown(), (std::vector<int>{5, 0, 4})) << "longest first";
    // A row checked again moves to where its new time puts it.
    land(4, "OK", 2000);
    EXPECT_EQ(shown(), (std::vector<int>{4, 5, 0}));
    EXPECT_EQ(proxy.index(0, COL_ELAPSED).data().toString(), QStringLiteral("2000 ms"));
    // Row 2 is counted although it is hidden, and rows 1 and 3 are the two that never got a
    // result.
    EXPECT_EQ(proxy.count(RowKind::Ok), 2);
    EXPECT_EQ(proxy.count(RowKind::Nofollow), 1);
    EXPECT_EQ(proxy.count(RowKind::Unchecked), 2);
    EXPECT_EQ(resets.count(), 0) << "results never reset the shown rows";
    // Five results land, but the second one for row 4 is OK again: it moves the row without
    // changing a count.
    EXPECT_EQ(counted.count(), 4) << "once per result whose kind changed";

    // A clean replaces the list: the shown rows follow it.
    list.rows.erase(list.rows.begin());
    model.resetAll();
    // Sorting and filter survive the reset. With the first row gone, the old rows 4 (2000 ms) and
    // 5 (800 ms) have become 3 and 4, still longest first.
    EXPECT_EQ(shown(), (std::vector<int>{3, 4}));
    EXPECT_EQ(proxy.count(RowKind::NotFound), 0);
}

TEST_F(ShownRows, SelectedRowsCopyAsTabSeparatedText) {
    // A tab or line break inside a cell would shift the pasted columns, so each is copied as a
    // space and the anchor reads "a b c".
    list.rows[0].evidence = tookMs(300, "a\tb\nc");
    list.rows[0].recent = {{0, {OutcomeKind::Linked}, CheckMark::Linked}, {0, {OutcomeKind::Refused}, CheckMark::Unreachable}};
    model.rowChanged(0);
    proxy.sort(COL_PARTNER, Qt::AscendingOrder);
    // The row numbers are shown positions, not list rows. Sorted by partner, positions 0 and 2 are
    // list rows 1 and 0, so number 10 is copied before 9.
    const QString text =
        tabSeparated(proxy, {0, 2}, {COL_NUMBER, COL_PARTNER, COL_RESULT, COL_ANCHOR, COL_ELAPSED, COL_RECENT});
    // The header line comes first, each line ends with a line break, and empty cells keep their
    // tabs.
    EXPECT_EQ(text, QStringLiteral("序号\t对方网址\t有效性\t锚文本\t耗时\t近期\n"
                                   "10\thttp://alpha.example/\tNot Find!\t\t1200 ms\t\n"
                                   "9\thttp://Beta.example/\tOK\ta b c\t300 ms\t近 2 次: 1 次有效, 1 次无法访问\n"));
}

TEST_F(ShownRows, CopiedCellsNeverStartAFormulaButTheNumbersStayNumbers) {
    auto e = std::make_shared<Evidence>();
    e->probeStatus = -1;
    e->links.push_back({"http://mine.example/", {}, "=HYPERLINK(\"http://evil.example\",\"x\")"});
    list.rows[0].partner = "+partner.example";
    list.rows[0].evidence = e;
    // The tab turns into a space, and the guard must still see the @ behind it: the copy starts
    // with an apostrophe, then the space.
    list.rows[1].evidence = tookMs(5, "\t@SUM(1)");
    model.resetAll();
    const QList<int> columns = {COL_PARTNER, COL_STATUS, COL_ANCHOR};
    // The last argument names the columns that hold numbers. The status -1 therefore stays bare,
    // while the other cells are guarded by their first character.
    EXPECT_EQ(tabSeparated(proxy, {0, 1}, columns, {COL_STATUS}),
              QStringLiteral("对方网址\t状态码\t锚文本\n"
                             "'+partner.example\t-1\t'=HYPERLINK(\"http://evil.example\",\"x\")\n"
                             "http://alpha.example/\t200\t' @SUM(1)\n"));
    // Without the caller's word, a column is text like any other.
    EXPECT_TRUE(tabSeparated(proxy, {0}, columns).contains(QStringLiteral("\t'-1\t")));
}

}  // namespace
