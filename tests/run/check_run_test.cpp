// One run over the rows, with its checks stood in for: what it dispatches, counts and applies.
#include "run/check_run.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/messages.h"
#include "run/CCheckThread.h"
#include "run/active_checks.h"
#include "run/verdict.h"

namespace {

// A run over five rows whose launcher only records each job, so nothing is checked and the tests
// hand in the results themselves, in the order they choose.
class Run : public ::testing::Test {
protected:
    void SetUp() override {
        // A count shared beyond this object, so it is reset before and after each test to keep one
        // from affecting the next.
        activeChecks() = 0;
        for (int i = 1; i <= 5; ++i) list.append(std::to_string(i), "p" + std::to_string(i) + ".example", "MY.example");
        run.setLauncher([this](std::unique_ptr<CheckJob> job) {
            if (refuse) return false;
            jobs.push_back(*job);
            return true;
        });
        run.setChecker(CheckerSettings{"/checker", 0, false, {}});
    }
    void TearDown() override { activeChecks() = 0; }
    std::vector<std::string> results() const {
        std::vector<std::string> out;
        for (const UrlRow& row : list.rows) out.push_back(row.result);
        return out;
    }

    UrlList list;
    std::vector<CheckJob> jobs;
    std::vector<int> inFlightSeen;
    int failedStarts = 0;
    bool refuse = false;
    // Declared last: it is built from the list above, its hooks write to the members above, and it
    // is destroyed before them.
    CheckRun run{list, nullptr,
                 RunHooks{.inFlightChanged = [this](int n) { inFlightSeen.push_back(n); },
                          .startFailed = [this] { ++failedStarts; }}};
};

TEST_F(Run, HandsOutRowsWithinTheSlotsAndAppliesResultsByIdentity) {
    // The return value is not the number of checks started: it is 3 with two jobs here, and 3
    // again below with three.
    EXPECT_EQ(run.dispatch(2), 3);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].partnerUrl, "p1.example");
    EXPECT_EQ(jobs[0].ownUrl, "my.example");
    EXPECT_EQ(jobs[1].row, 1);
    EXPECT_EQ(jobs[0].checkerPath, "/checker");
    EXPECT_EQ(run.inFlight(), 2);
    EXPECT_FALSE(run.finished());

    // The first row goes away before its result arrives; the second moves up by one.
    list.rows.erase(list.rows.begin());
    run.rowsChanged();
    // The id decides, not the index: the row of job 0 is gone, so -1 comes back, while job 1 is
    // applied at its new index 0.
    EXPECT_EQ(run.apply(UM_CHECK_OK, 0, jobs[0].row, jobs[0].rowId, {}), -1);
    EXPECT_EQ(run.apply(UM_CHECK_FAILED, REASON_NOFOLLOW, jobs[1].row, jobs[1].rowId, {}), 0);
    EXPECT_EQ(results(), (std::vector<std::string>{"nofollow!", "", "", ""}));
    EXPECT_EQ(run.resultsWritten(), 1);
    // Up by one per start and down by one per report, also for the report whose row was gone.
    EXPECT_EQ(inFlightSeen, (std::vector<int>{1, 2, 1, 0}));

    EXPECT_EQ(run.dispatch(5), 3);
    EXPECT_EQ(run.inFlight(), 3);
    for (std::size_t i = 2; i < jobs.size(); ++i) run.apply(UM_CHECK_OK, 0, jobs[i].row, jobs[i].rowId, {});
    EXPECT_TRUE(run.finished()) << "the last dispatch handed out every pending row";
    EXPECT_EQ(run.dispatch(5), 0);
    EXPECT_EQ(results(), (std::vector<std::string>{"nofollow!", "OK", "OK", "OK"}));
}

// After a cleaning the rows above the last known pending row may be new: the walk starts over.
TEST_F(Run, RowsReplacedUnderTheRunAreWalkedFromTheTop) {
    run.dispatch(3);
    for (const CheckJob& job : jobs) run.apply(UM_CHECK_OK, 0, job.row, job.rowId, {});
    // An emptied result makes a row pending again; it lies above the point the run had reached, so
    // rowsChanged() is called before the next dispatch.
    list.rows[0].result.clear();
    run.rowsChanged();
    run.dispatch(1);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[3].row, 0);
}

TEST_F(Run, AFailedStartIsToldAndLeavesNothingInFlight) {
    refuse = true;
    EXPECT_EQ(run.dispatch(2), 3);
    EXPECT_EQ(failedStarts, 2);
    EXPECT_EQ(run.inFlight(), 0);
    // The hook was not called at all, so a refused start is not counted even for a moment.
    EXPECT_TRUE(inFlightSeen.empty());
    EXPECT_EQ(results()[0], "执行中") << "the row was dispatched; only its worker is missing";
}

TEST_F(Run, StopEndsDispatchingOnceTheChecksInFlightReport) {
    run.dispatch(2);
    // The last three rows stay empty, but the two checks already out still report and are applied;
    // the run is finished only with the second.
    run.stop();
    EXPECT_FALSE(run.finished());
    run.apply(UM_CHECK_OK, 0, jobs[0].row, jobs[0].rowId, {});
    EXPECT_FALSE(run.finished());
    run.apply(UM_CHECK_OK, 0, jobs[1].row, jobs[1].rowId, {});
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(results(), (std::vector<std::string>{"OK", "OK", "", "", ""}));
}

}  // namespace
