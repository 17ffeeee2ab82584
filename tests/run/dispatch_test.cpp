/*
 * Exercises the functions that hand pending rows to checks and write results back, with no thread
 * or process involved. A list is built from result texts alone: an empty text marks a pending row,
 * and the running text marks one that has been dispatched. The dispatch tests pass a callback that
 * records its arguments where a check would start, then compare the callback's record and the
 * list's texts. The result tests cover the way back, where the row id, not the index, decides
 * which row is written.
 */
#include "run/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/messages.h"
#include "run/verdict.h"
#include "evidence/evidence.h"

namespace {

struct Started {
    int row;
    std::uint64_t id;
    std::string partner;
    std::string own;
};

// The partner URL carries the row's position, so a callback given the wrong row's address is
// noticed.
UrlList listWithResults(const std::vector<std::string>& results) {
    UrlList list;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::string n = std::to_string(i);
        list.append(n, "http://partner" + n + ".example/", "mine.example", results[i]);
    }
    return list;
}

std::vector<std::string> resultsOf(const UrlList& list) {
    std::vector<std::string> results;
    for (const UrlRow& row : list.rows) results.push_back(row.result);
    return results;
}

// What a tick writes into a row it has started, which also keeps the next tick from starting that
// row again.
const std::string R(TEXT_RUNNING);

struct TickCase {
    const char* name;
    std::vector<std::string> before;
    int freeSlots;
    std::vector<int> dispatched;
    std::vector<std::string> after;
    // The tick's return value: the rows started, plus one if a further pending row was met. Seven
    // pending rows with three slots give 3 + 1 = 4, not 7, because the walk stops there. Zero
    // means that nothing was pending.
    int pending;
};

TEST(DispatchTick, TakesTheLowestPendingRowsWithinTheFreeSlots) {
    const TickCase cases[] = {
        {"seven pending, three slots: the walk ends at the fourth",
         {"", "", "", "", "", "", ""},
         3,
         {0, 1, 2},
         {R, R, R, "", "", "", ""},
         4},
        {"only empty results are pending", {"OK", "", R, ""}, 1, {1}, {"OK", R, R, ""}, 2},
        {"no free slot", {"", "OK", ""}, 0, {}, {"", "OK", ""}, 1},
        {"negative free slots", {"", "", ""}, -2, {}, {"", "", ""}, 1},
        {"empty list", {}, 5, {}, {}, 0},
        {"a single blank is not pending", {" ", "OK"}, 3, {}, {" ", "OK"}, 0},
        {"every row carries a text", {R, "Not Find!", R, "访问超时!"}, 3, {}, {R, "Not Find!", R, "访问超时!"}, 0},
        {"more slots than pending rows", {"OK", "", "nofollow!", ""}, 30, {1, 3}, {"OK", R, "nofollow!", R}, 2},
        {"a pending row beyond the slots keeps the run going",
         {"", "OK", "", "", "域名无效!", ""},
         1,
         {0},
         {R, "OK", "", "", "域名无效!", ""},
         2},
    };
    for (const TickCase& row : cases) {
        SCOPED_TRACE(row.name);
        UrlList list = listWithResults(row.before);
        std::vector<Started> started;
        // The recorder starts nothing, so the running texts compared below were written by
        // dispatchTick itself.
        const int pending = dispatchTick(
            list, row.freeSlots, [&](int r, std::uint64_t id, const std::string& partner, const std::string& own) {
                started.push_back({r, id, partner, own});
            });

        EXPECT_EQ(pending, row.pending);
        EXPECT_EQ(resultsOf(list), row.after);
        // Has to stop the test on a mismatch, since the loop below uses one index for both
        // vectors.
        ASSERT_EQ(started.size(), row.dispatched.size());
        for (std::size_t i = 0; i < started.size(); ++i) {
            const UrlRow& dispatched = list.rows[row.dispatched[i]];
            EXPECT_EQ(started[i].row, row.dispatched[i]);
            EXPECT_EQ(started[i].id, dispatched.id);
            EXPECT_EQ(started[i].partner, dispatched.partner);
        }
    }
}

// A run that knows where its first pending row stands starts there, so refilling one slot of a long
// list does not walk the whole list again.
TEST(DispatchTick, StartsFromTheRowItIsGivenAndSaysWhereTheFirstPendingRowStood) {
    const struct {
        const char* name;
        std::vector<std::string> before;
        std::size_t from;
        int freeSlots;
        std::vector<std::string> after;
        // Where the first pending row stood before the tick, even if the tick then started it: the
        // first case gives 2 although row 2 is running afterwards. With nothing pending it is the
        // list's size, so a start of 7 in a list of one comes back as 1.
        std::size_t firstPending;
    } cases[] = {
        {"rows above the start are not walked", {"", "OK", "", ""}, 2, 1, {"", "OK", R, ""}, 2},
        {"results before the first pending row are passed", {"OK", R, "OK", "", ""}, 0, 0, {"OK", R, "OK", "", ""}, 3},
        {"nothing pending: the list's end", {"OK", R}, 0, 5, {"OK", R}, 2},
        {"a start past the end", {""}, 7, 1, {""}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UrlList list = listWithResults(c.before);
        // A copy, because dispatchTick reads the start from it and writes the new position back,
        // while the table is const.
        std::size_t from = c.from;
        dispatchTick(list, c.freeSlots, [](int, std::uint64_t, const std::string&, const std::string&) {}, &from);
        EXPECT_EQ(resultsOf(list), c.after);
        EXPECT_EQ(from, c.firstPending);
    }
}

TEST(DispatchTick, PassesThePartnerUnchangedAndTheOwnUrlNormalised) {
    UrlList list;
    list.append("1", "HTTP://WWW.Partner.COM/Links?A=B&c=D", "HTTP://WWW.Example.COM/Page");
    std::vector<Started> started;
    dispatchTick(list, 1, [&](int r, std::uint64_t id, const std::string& partner, const std::string& own) {
        started.push_back({r, id, partner, own});
    });

    ASSERT_EQ(started.size(), 1u);
    // Upper and lower case are kept, because a path or query may depend on them.
    EXPECT_EQ(started[0].partner, "HTTP://WWW.Partner.COM/Links?A=B&c=D");
    EXPECT_EQ(started[0].own, "example.com/page");
    // The cell keeps what was imported; only what goes to the checker is normalised.
    EXPECT_EQ(list.rows[0].own, "HTTP://WWW.Example.COM/Page");
}

TEST(DispatchTick, StopsSafelyWhenStartingChangesTheRows) {
    // Starting a check may open a modal box in which other messages run.
    UrlList list = listWithResults({"", "", "", ""});
    std::vector<int> startedRows;
    const int pending = dispatchTick(list, 4, [&](int r, std::uint64_t, const std::string&, const std::string&) {
        startedRows.push_back(r);
        // Shrinks the list from four rows to two in the middle of the walk. The walk has to look
        // at the current size after each call; a bound of 4 taken at the start would lead it to
        // rows 2 and 3, which are gone.
        list.rows.resize(2);
    });
    EXPECT_EQ(startedRows, (std::vector<int>{0, 1}));
    EXPECT_EQ(pending, 2);
}

// Unknown reasons and other messages give an empty text, which applyResult in turn refuses to
// write. The last case pairs a valid reason with a wrong message, so the reason alone must not
// decide.
TEST(ResultText, NamesEachResult) {
    const struct {
        const char* name;
        int message;
        int reason;
        std::string_view text;
    } cases[] = {
        {"ok", UM_CHECK_OK, 0, "OK"},
        {"not found", UM_CHECK_FAILED, REASON_NOT_FOUND, "Not Find!"},
        {"bad domain", UM_CHECK_FAILED, REASON_BAD_DOMAIN, "域名无效!"},
        {"unreachable", UM_CHECK_FAILED, REASON_UNREACHABLE, "访问超时!"},
        {"nofollow", UM_CHECK_FAILED, REASON_NOFOLLOW, "nofollow!"},
        {"failure without a reason", UM_CHECK_FAILED, 0, ""},
        {"failure with an unknown reason", UM_CHECK_FAILED, 5, ""},
        {"not a result message", UM_RUN_TICK, REASON_NOT_FOUND, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resultText(row.message, row.reason), row.text);
    }
}

struct ApplyCase {
    const char* name;
    std::vector<int> removeFirst;  // indices removed before the result arrives, highest first
    int rowIndex;
    std::uint64_t rowId;
    std::string text;
    // The index expected back from applyResult, or -1 when no row may change.
    int written;
};

// The index is only a hint and the id decides. With rows 1 and 0 removed, the ids 3, 4 and 5
// remain, so a result sent for index 3 and id 4 lands at index 1. With row 2 removed, index 2
// holds id 4 and must not take the result meant for id 3.
TEST(ApplyResult, WritesIntoTheDispatchedRowOrNowhere) {
    // Rows get the ids 1 to 5 in order.
    const ApplyCase cases[] = {
        {"row in its place", {}, 2, 3, "OK", 2},
        {"row moved up after removals above it", {1, 0}, 3, 4, "Not Find!", 1},
        {"row removed", {2}, 2, 3, "OK", -1},
        {"another row now at the index", {2}, 2, 3, "nofollow!", -1},
        {"index past the end, row still there", {}, 99, 5, "域名无效!", 4},
        {"negative index, row still there", {}, -1, 2, "OK", 1},
        {"index past the end, row gone", {}, 99, 42, "OK", -1},
        {"empty text is not a result", {}, 2, 3, "", -1},
    };
    for (const ApplyCase& row : cases) {
        SCOPED_TRACE(row.name);
        UrlList list = listWithResults({R, R, R, R, R});
        // Each erase moves the later rows up, so going from the highest index down keeps the
        // remaining indices valid.
        for (int index : row.removeFirst) list.rows.erase(list.rows.begin() + index);
        // Taken after the removals, so a case that expects -1 requires every remaining row to be
        // untouched.
        std::vector<std::string> expected = resultsOf(list);
        if (row.written >= 0) expected[row.written] = row.text;

        EXPECT_EQ(applyResult(list, row.rowIndex, row.rowId, row.text), row.written);
        EXPECT_EQ(resultsOf(list), expected);
        if (row.written >= 0) {
            EXPECT_EQ(list.rows[row.written].id, row.rowId);
        }
    }
}

TEST(ApplyResult, DropsAResultForAListImportedAgain) {
    UrlList list = listWithResults({R, R});
    const std::uint64_t oldId = list.rows[1].id;
    // Ids must not start again after a clear. If they did, the new second row would carry the old
    // id and take a result that belongs to the previous list.
    list.clear();
    list.append("1", "http://a.example/", "mine.example");
    list.append("2", "http://b.example/", "mine.example");

    EXPECT_EQ(applyResult(list, 1, oldId, "OK"), -1);
    EXPECT_EQ(resultsOf(list), (std::vector<std::string>{"", ""}));
}

}  // namespace


namespace {

TEST(ApplyCheckResult, WritesTheTextAndTheEvidenceOfItsOwnRow) {
    UrlList list;
    list.append("1", "http://a.example/", "mine.example", "执行中");
    list.append("2", "http://b.example/", "mine.example", "执行中");
    const std::uint64_t second = list.rows[1].id;
    Evidence seen;
    seen.probeStatus = 301;
    seen.finalStatus = 200;
    seen.textOnly = true;
    list.rows.erase(list.rows.begin());  // the row above goes while the check is in flight

    const auto evidence = std::make_shared<const Evidence>(seen);

    // The row was dispatched at index 1 and now stands at 0, so the index passed is already past
    // the end; the row is found by its id.
    EXPECT_EQ(applyCheckResult(list, 1, second, UM_CHECK_OK, 0, evidence), 0);
    EXPECT_EQ(list.rows[0].result, "OK");
    // Compares pointers: the row shares the record it was given and does not hold a copy.
    EXPECT_EQ(list.rows[0].evidence, evidence);

    // The row already says "OK" by now, so a later result replaces an earlier one; the row need
    // not be marked as running.
    EXPECT_EQ(applyCheckResult(list, 0, second, UM_CHECK_FAILED, REASON_NOT_FOUND, nullptr), 0);
    EXPECT_EQ(list.rows[0].result, "Not Find!");
    EXPECT_FALSE(list.rows[0].evidence) << "a check without a record leaves no stale evidence behind";

    // An id that no row carries, with an index that is valid, must still write nothing.
    EXPECT_EQ(applyCheckResult(list, 0, second + 99, UM_CHECK_OK, 0, evidence), -1);
}

}  // namespace
