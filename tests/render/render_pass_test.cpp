// The render pass on the window's thread, against a stand-in browser that answers like one until it
// is told to hang: the browser starts off this thread and ends when idle, the pass always ends, and
// every row handed over comes back once, rendered or with its raw result.
#include "app/render_pass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/CSandelView.h"
#include "evidence/evidence.h"
#include "history/history_store.h"
#include "tests/render/marked_processes.h"
#include "tests/support/message_spy.h"
#include "tests/support/test_files.h"

namespace {

using std::chrono::milliseconds;

// The raw check read the page and found no link.
std::shared_ptr<const Evidence> pageReadWithoutLink() {
    Evidence e;
    e.probeStatus = e.finalStatus = 200;
    e.parsed = true;
    e.outcome = {OutcomeKind::Missing};
    return std::make_shared<const Evidence>(e);
}

// Rows as a finished raw check leaves them, with result and evidence both set, so a pass that
// fails has something to fall back on. The numbers count from 1 and the page names from 0: row "1"
// is /page0.
void appendReadRows(UrlList& list, int count) {
    for (int i = 0; i < count; ++i) {
        UrlRow& row = list.append(std::to_string(i + 1), "http://127.0.0.1:9/page" + std::to_string(i),
                                  "http://mysite.example/", std::string(TEXT_NOT_FOUND));
        row.evidence = pageReadWithoutLink();
    }
}

// Limits short enough for a test, long enough for a busy machine.
const RenderOptions kFake{
    .browser = FAKE_BROWSER_PATH, .tabs = 2, .limitMs = 2000, .captureMs = 1000, .tabStepMs = 5000, .silenceMs = 5000};

// Counts how often the pass writes back each row, and marks the environment so that leftover
// browser processes can be found. A pass works on the fixture's list and reports into its map, and
// both outlive the pass a test holds.
class RenderPassTest : public ::testing::Test {
protected:
    // Before a browser can start, as a process inherits only what is set by then.
    void SetUp() override { mark = markThisTest(); }
    void TearDown() override {
        ::unsetenv("FAKE_BROWSER_SILENT_FROM");
        ::unsetenv(kMarkVariable);
    }
    std::unique_ptr<RenderPass> pass(const RenderOptions& options) {
        auto made = std::make_unique<RenderPass>(list, options, [this](int row) { ++written[list.rows[row].id]; });
        return made;
    }
    void expectEachWrittenOnce() {
        // A row never written is missing from the map, and operator[] then yields 0, so this fails
        // for zero writes as well as for two.
        for (const UrlRow& row : list.rows) EXPECT_EQ(written[row.id], 1) << row.number;
    }

    UrlList list;
    std::map<std::uint64_t, int> written;  // by row id
    std::string mark;
};

TEST_F(RenderPassTest, ABrowserThatHangsEndsThePassAndEachRowKeepsItsRawResultAndSaysSo) {
    ::setenv("FAKE_BROWSER_SILENT_FROM", "Page.navigate", 1);
    appendReadRows(list, 5);
    auto rendering = pass(kFake);
    // add() only hands the row over; the results come while processUntil handles this thread's
    // messages.
    for (int i = 0; i < list.size(); ++i) ASSERT_TRUE(rendering->add(i));
    ASSERT_TRUE(processUntil([&] { return rendering->pending() == 0; }, 180000));
    for (const UrlRow& row : list.rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.result, TEXT_NOT_FOUND);
        ASSERT_TRUE(row.evidence);
        // Either mark will do: the test asks only that the row says it was not rendered.
        EXPECT_TRUE(row.evidence->render == RENDER_FAILED || row.evidence->render == RENDER_NO_PAGE)
            << row.evidence->render;
        EXPECT_EQ(row.evidence->outcome, Outcome{OutcomeKind::Missing}) << "the raw page's";
    }
    expectEachWrittenOnce();
    EXPECT_EQ(rendering->unrenderedRows(), 5);
    // Ends the pass before the process scan, so that a browser kept for more rows is not counted.
    rendering.reset();
    EXPECT_TRUE(noneLeft(mark));
}

TEST_F(RenderPassTest, ThePassEndsAtItsOwnLimitWhateverTheBrowserWaitsFor) {
    ::setenv("FAKE_BROWSER_SILENT_FROM", "Page.navigate", 1);
    appendReadRows(list, 3);
    RenderOptions patient = kFake;
    // Ten minutes for each of these limits, far beyond the 60 seconds waited below, so only the
    // pass's own limit can end it in time.
    patient.limitMs = patient.captureMs = patient.tabStepMs = patient.silenceMs = 600000;
    auto rendering = pass(patient);
    rendering->limits.first = milliseconds(500);
    rendering->limits.perPage = milliseconds(0);
    int drained = 0;
    rendering->onDrained = [&] { ++drained; };
    for (int i = 0; i < list.size(); ++i) ASSERT_TRUE(rendering->add(i));
    ASSERT_TRUE(processUntil([&] { return rendering->pending() == 0; }, 60000));
    for (const UrlRow& row : list.rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.result, TEXT_NOT_FOUND);
        EXPECT_EQ(row.evidence->render, RENDER_FAILED);
    }
    expectEachWrittenOnce();
    // Three rows come back, but the drained call comes once for the lot.
    EXPECT_EQ(drained, 1);
    // No reset here: the pass has ended the browser itself while its object still lives.
    EXPECT_FALSE(rendering->browserRunning());
    EXPECT_TRUE(noneLeft(mark));
}

// The browser is started off this thread: one that never answers leaves add() free to return, and
// the pass can still be ended.
TEST_F(RenderPassTest, TheBrowserStartsWithoutHoldingThisThread) {
    ::setenv("FAKE_BROWSER_SILENT_FROM", "Target.setDiscoverTargets", 1);
    appendReadRows(list, 2);
    RenderOptions silent = kFake;
    // Ten minutes to start, so the browser cannot be given up on before stop() is called.
    silent.startMs = 600000;
    auto rendering = pass(silent);
    ASSERT_TRUE(rendering->add(0));
    ASSERT_TRUE(rendering->add(1));
    EXPECT_TRUE(rendering->unavailable().empty()) << "it has not answered, nor given up";
    EXPECT_EQ(rendering->pending(), 2);
    rendering->stop("closing");
    // stop() has written the rows back by the time it returns: no messages are processed in
    // between.
    expectEachWrittenOnce();
    EXPECT_EQ(list.rows[0].evidence->render, RENDER_FAILED);
    EXPECT_TRUE(noneLeft(mark));
}

TEST_F(RenderPassTest, TheBrowserEndsWhenNothingIsLeftToRenderAndStartsAgainForTheNextRow) {
    appendReadRows(list, 2);
    auto rendering = pass(kFake);
    rendering->limits.idleStop = milliseconds(100);
    ASSERT_TRUE(rendering->add(0));
    ASSERT_TRUE(processUntil([&] { return rendering->pending() == 0; }, 60000));
    EXPECT_EQ(list.rows[0].result, TEXT_OK) << "the stand-in's page links to the own site";
    EXPECT_EQ(list.rows[0].evidence->render, RENDER_SETTLED);
    // pending() can reach 0 while the browser still runs, so its end is waited for apart.
    ASSERT_TRUE(processUntil([&] { return !rendering->browserRunning(); }, 60000));
    EXPECT_TRUE(noneLeft(mark)) << "the idle browser's processes are gone";

    ASSERT_TRUE(rendering->add(1));
    // True as soon as add() returns: the row itself calls the browser back.
    EXPECT_TRUE(rendering->browserRunning());
    ASSERT_TRUE(processUntil([&] { return rendering->pending() == 0; }, 60000));
    EXPECT_EQ(list.rows[1].result, TEXT_OK);
    expectEachWrittenOnce();
}

TEST_F(RenderPassTest, WithoutABrowserTheRowsComeBackAsTheyWereAndItIsToldOnce) {
    appendReadRows(list, 2);
    RenderOptions missing = kFake;
    missing.browser = "/nonexistent/browser";
    auto rendering = pass(missing);
    std::vector<std::string> told;
    rendering->onUnavailable = [&](const std::string& why) { told.push_back(why); };
    // Both rows are accepted although the browser does not exist: that is found out only after
    // add() has returned.
    ASSERT_TRUE(rendering->add(0));
    ASSERT_TRUE(rendering->add(1));
    ASSERT_TRUE(processUntil([&] { return rendering->pending() == 0; }, 60000));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("/nonexistent/browser"), std::string::npos) << told[0];
    for (const UrlRow& row : list.rows) EXPECT_EQ(row.evidence->render, "") << "never rendered";
    expectEachWrittenOnce();
    // Once the browser is known to be unavailable, the pass takes no more rows.
    EXPECT_FALSE(rendering->add(0));
}

// In the window: "用浏览器重新检查" returns at once, and a row still in the browser when the window
// closes is recorded in the history with its raw result.
TEST_F(RenderPassTest, ARowStillRenderingWhenTheWindowClosesIsRecorded) {
    TempFolder bin;
    std::filesystem::create_symlink(FAKE_BROWSER_PATH, bin.file("chromium-headless-shell"));
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    ::setenv("FAKE_BROWSER_SILENT_FROM", "Target.setDiscoverTargets", 1);
    auto view = std::make_unique<CSandelView>();
    appendReadRows(view->rows(), 1);
    view->rowsReplaced();
    // A copy, since the view and its rows are gone when the history is read.
    const UrlRow row = view->rows().rows[0];
    EXPECT_TRUE(view->RenderRow(0));
    EXPECT_TRUE(view->browserRunning());
    view.reset();
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(noneLeft(mark)) << "the browser ends with the window";

    auto history = HistoryStore::open(defaultHistoryPath());
    ASSERT_TRUE(history) << history.error();
    const auto checks = history->checks(row.partner, row.own);
    ASSERT_TRUE(checks) << checks.error();
    ASSERT_EQ(checks->size(), 1u);
    EXPECT_EQ(checks->front().result, TEXT_NOT_FOUND);
}

}  // namespace
