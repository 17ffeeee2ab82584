// A tab's life driven by hand: replies, events and the time are each one call, so every order the
// browser may choose and every limit can be played without a browser.
#include "render/browser_tab.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Json = nlohmann::json;
using Clock = BrowserTab::Clock;
using State = BrowserTab::State;
using std::chrono::milliseconds;

// One message as the tab handed it to its owner, with the step its reply is to be passed back
// under.
struct Sent {
    TabStep step;
    std::string method;
    Json params;
    bool toPage;
};

// Records what the tab asks for and answers nothing, so the tab moves on only when a test passes
// it a reply, an event or the time. A page ends up in one of two lists: done holds results,
// including failed ones, and back holds jobs returned without a result, with the reason.
class Owner : public TabOwner {
public:
    void send(const BrowserTab&, TabStep step, const char* method, Json params, bool toPage) override {
        sent.push_back({step, method, std::move(params), toPage});
    }
    void pageDone(RenderResult result) override { done.push_back(std::move(result)); }
    void pageBack(RenderJob job, const std::string& why) override { back.emplace_back(std::move(job), why); }

    // Counts over the owner's whole life, as sent is never emptied.
    int count(const std::string& method) const {
        int n = 0;
        for (const Sent& s : sent) n += s.method == method;
        return n;
    }
    std::vector<Sent> sent;
    std::vector<RenderResult> done;
    std::vector<std::pair<RenderJob, std::string>> back;
};

// Wraps a result the way a DevTools reply carries it. The default is an empty object, not null,
// for steps whose reply has nothing to say.
Json ok(Json result = Json::object()) { return {{"result", std::move(result)}}; }

// The four times all differ, so a test that waits out one of them cannot pass by hitting another.
const RenderOptions kOptions{.idleMs = 500, .limitMs = 15000, .captureMs = 3000, .tabStepMs = 20000};

// One tab, its owner and its own clock.
struct Driver {
    // Must stay above tab: members are built in this order, and the tab is given a reference to
    // the owner.
    Owner owner;
    BrowserTab tab{0, owner, kOptions};
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);

    // Moves the clock only; the tab learns the new time with the next call that passes now.
    void after(milliseconds ms) { now += ms; }
    void event(const std::string& method, Json params) { tab.onEvent(method, params, now); }
    // The four replies that take an opening tab to Ready, in order. It does not call open()
    // itself, so it can also answer an attempt the tab began on its own after a failure.
    void opened() {
        tab.onReply(TabStep::CreateContext, ok({{"browserContextId", "ctx"}}), now);
        tab.onReply(TabStep::CreateTarget, ok({{"targetId", "T"}}), now);
        tab.onReply(TabStep::Attach, ok({{"sessionId", "S"}}), now);
        tab.onReply(TabStep::Enable, ok(), now);
    }
    void openToReady() {
        tab.open(now);
        opened();
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_EQ(tab.state(), State::Ready);
    }
    // A page that loads, settles and hands over its HTML; the tab is left clearing.
    void renderPage(std::uint64_t id) {
        // The frame id "T" in the reply and the events is the target id given in opened(), which
        // is how they are known to concern the tab's own page.
        tab.load(RenderJob{{id, "http://127.0.0.1:8080/a"}}, now);
        tab.onReply(TabStep::Navigate, ok({{"frameId", "T"}, {"loaderId", "page"}}), now);
        event("Network.requestWillBeSent", {{"requestId", "r"},
                                            {"frameId", "T"},
                                            {"type", "Document"},
                                            {"request", {{"url", "http://127.0.0.1:8080/a"}}}});
        event("Network.responseReceived", {{"requestId", "r"},
                                           {"frameId", "T"},
                                           {"type", "Document"},
                                           {"response", {{"status", 200}, {"url", "http://127.0.0.1:8080/a"}}}});
        event("Page.frameStoppedLoading", {{"frameId", "T"}});
        // The clock has stood still since the load began, so exactly idleMs of quiet has passed
        // here, and that is enough to settle.
        after(milliseconds(kOptions.idleMs));
        tab.onTime(now);
        ASSERT_EQ(tab.state(), State::Capturing);
        // The nesting is that of Runtime.evaluate: the reply's result holds a result, whose value
        // is the HTML.
        tab.onReply(TabStep::Capture, ok({{"result", {{"value", "<html></html>"}}}}), now);
        ASSERT_EQ(tab.state(), State::Clearing);
    }
    // Lets the time pass with no reply or event, then tells the tab once. A limit that is reached
    // exactly counts as reached.
    void stuckFor(milliseconds limit) {
        after(limit);
        tab.onTime(now);
    }
};

class TabTest : public ::testing::Test, public Driver {};

// The page's pagehide and unload handlers run while it leaves, and may write: its storage is cleared
// only once about:blank has committed and loaded, and the tab is ready once that is done.
TEST_F(TabTest, StorageIsClearedOnlyOnceThePageHasLeft) {
    openToReady();
    renderPage(1);
    ASSERT_EQ(owner.done.size(), 1u);
    EXPECT_EQ(owner.done[0].end, RenderEnd::Settled);
    // Adds both requests up, so 0 means that neither has been sent.
    const auto storageAsked = [this] {
        return owner.count("Storage.clearCookies") + owner.count("Storage.clearDataForOrigin");
    };
    // The browser answers the navigation while the page is still unloading (its beforeunload
    // handler runs): a page sent now would be lost to about:blank, and storage cleared now could
    // be written again.
    tab.onReply(TabStep::Blank, ok({{"frameId", "T"}, {"loaderId", "blank"}}), now);
    event("Page.frameStartedLoading", {{"frameId", "T"}});
    event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"loaderId", "blank"}, {"url", "about:blank"}}}});
    EXPECT_EQ(storageAsked(), 0);
    EXPECT_EQ(tab.state(), State::Clearing);
    event("Page.frameStoppedLoading", {{"frameId", "T"}});
    ASSERT_EQ(owner.count("Storage.clearCookies"), 1);
    ASSERT_EQ(owner.count("Storage.clearDataForOrigin"), 1);
    EXPECT_EQ(owner.sent.back().params.value("origin", ""), "http://127.0.0.1:8080");
    EXPECT_EQ(tab.state(), State::Clearing);
    tab.onReply(TabStep::ClearData, ok(), now);
    EXPECT_EQ(tab.state(), State::Clearing) << "one of the two still clears";
    tab.onReply(TabStep::ClearData, ok(), now);
    EXPECT_EQ(tab.state(), State::Ready);
}

// The documents that have left a renderer are collected every few pages, and only once the last
// of them has gone.
TEST_F(TabTest, LeftDocumentsAreCollectedEveryFewPagesOnceThePageHasGone) {
    openToReady();
    for (int page = 1; page <= 2 * BrowserTab::kPagesPerCollection; ++page) {
        renderPage(static_cast<std::uint64_t>(page));
        const int before = owner.count("HeapProfiler.collectGarbage");
        tab.onReply(TabStep::Blank, ok({{"frameId", "T"}, {"loaderId", "blank"}}), now);
        event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"loaderId", "blank"}, {"url", "about:blank"}}}});
        EXPECT_EQ(owner.count("HeapProfiler.collectGarbage"), before) << "page " << page << " has not left yet";
        event("Page.frameStoppedLoading", {{"frameId", "T"}});
        EXPECT_EQ(owner.count("HeapProfiler.collectGarbage"), page / BrowserTab::kPagesPerCollection)
            << "after page " << page;
        tab.onReply(TabStep::ClearData, ok(), now);
        tab.onReply(TabStep::ClearData, ok(), now);
        ASSERT_EQ(tab.state(), State::Ready);
    }
    for (const Sent& s : owner.sent) {
        if (s.method == "HeapProfiler.collectGarbage") {
            EXPECT_TRUE(s.toPage) << "sent to the page's renderer";
        }
    }
}

// Here the events come first. Until the reply names the loader "blank", the tab cannot tell that
// the commit belongs to its own navigation, so it has to remember both events and start clearing
// when the reply arrives.
TEST_F(TabTest, AboutBlankMayCommitBeforeTheNavigationIsAnswered) {
    openToReady();
    renderPage(1);
    event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"loaderId", "blank"}, {"url", "about:blank"}}}});
    event("Page.frameStoppedLoading", {{"frameId", "T"}});
    EXPECT_EQ(owner.count("Storage.clearCookies"), 0) << "the page may not have left yet";
    tab.onReply(TabStep::Blank, ok({{"frameId", "T"}, {"loaderId", "blank"}}), now);
    EXPECT_EQ(owner.count("Storage.clearCookies"), 1);
    tab.onReply(TabStep::ClearData, ok(), now);
    tab.onReply(TabStep::ClearData, ok(), now);
    EXPECT_EQ(tab.state(), State::Ready);
}

// Every state that waits on the browser ends by its limit, and not before.
TEST(TabLimits, EveryWaitingStateEndsAtItsLimit) {
    struct Row {
        const char* name;
        std::function<void(Driver&)> reach;  // from Ready
        milliseconds limit;
        State then;
        std::size_t pagesDone;  // results handed on
    };
    const std::vector<Row> rows = {
        {"a page that never settles is read as it stands",
         [](Driver& d) {
             d.tab.load(RenderJob{{7, "http://127.0.0.1:8080/a"}}, d.now);
         },
         milliseconds(kOptions.limitMs), State::Capturing, 0},
        {"a page that never hands over its HTML has none, and the tab is made anew",
         [](Driver& d) {
             d.tab.load(RenderJob{{7, "http://127.0.0.1:8080/a"}}, d.now);
             // Uses up the load limit to get to Capturing; the row's own limit counts from that
             // moment.
             d.stuckFor(milliseconds(kOptions.limitMs));
         },
         milliseconds(kOptions.captureMs), State::Opening, 1},
        {"a tab the browser never clears is made anew", [](Driver& d) { d.renderPage(7); },
         milliseconds(kOptions.tabStepMs), State::Opening, 1},
        {"a tab the browser never opens is made anew", [](Driver& d) { d.tab.open(d.now); },
         milliseconds(kOptions.tabStepMs), State::Opening, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver d;
        d.openToReady();
        row.reach(d);
        const State waiting = d.tab.state();
        // Read after reach(), which may itself have changed the epoch.
        const unsigned epoch = d.tab.epoch();
        // One millisecond short of the limit, 14999 of 15000 in the first row, nothing may have
        // changed; the last millisecond then has to end the wait.
        d.stuckFor(row.limit - milliseconds(1));
        EXPECT_EQ(d.tab.state(), waiting) << "not before its limit";
        EXPECT_EQ(d.tab.epoch(), epoch);
        EXPECT_EQ(d.tab.due(), d.now + milliseconds(1)) << "the owner is woken for it";
        d.stuckFor(milliseconds(1));
        EXPECT_EQ(d.tab.state(), row.then);
        EXPECT_EQ(d.owner.done.size(), row.pagesDone);
        // Even a page whose HTML never came is reported as done, not handed back.
        EXPECT_TRUE(d.owner.back.empty());
    }
}

// Failures of different kinds add up: one while clearing, then kFailuresToGiveUp - 2 in the loop
// and a last one, all while opening. Were the constant 3, that would be 1 + 1 + 1. Contexts are
// asked for once at the first opening and again after each failure but the last, which makes
// kFailuresToGiveUp as well.
TEST_F(TabTest, ATabStuckTimeAfterTimeIsGivenUp) {
    openToReady();
    renderPage(1);
    stuckFor(milliseconds(kOptions.tabStepMs));  // clearing
    for (int i = 2; i < BrowserTab::kFailuresToGiveUp; ++i) {
        ASSERT_EQ(tab.state(), State::Opening);
        stuckFor(milliseconds(kOptions.tabStepMs));
    }
    ASSERT_EQ(tab.state(), State::Opening);
    stuckFor(milliseconds(kOptions.tabStepMs));
    EXPECT_EQ(tab.state(), State::Dead);
    EXPECT_NE(tab.deadReason().find("did not open"), std::string::npos) << tab.deadReason();
    EXPECT_EQ(tab.due(), Clock::time_point::max()) << "a dead tab waits for nothing";
    EXPECT_EQ(owner.count("Target.createBrowserContext"), BrowserTab::kFailuresToGiveUp);
}

// The tab first fails kFailuresToGiveUp - 1 times, one short of being given up. The rendered page
// must set the count back, or the next failure would leave the tab Dead instead of Opening.
TEST_F(TabTest, ARenderedPageShowsTheTabWorks) {
    tab.open(now);
    stuckFor(milliseconds(kOptions.tabStepMs));
    for (int i = 2; i < BrowserTab::kFailuresToGiveUp; ++i) stuckFor(milliseconds(kOptions.tabStepMs));
    opened();
    renderPage(1);
    stuckFor(milliseconds(kOptions.tabStepMs));
    EXPECT_EQ(tab.state(), State::Opening) << "one failure since the page";
}

// A crash during loading returns the job itself, so its id is still 3, and produces no result. The
// tab starts opening again at once under a new epoch.
TEST_F(TabTest, APageHeldWhenTheTabBreaksGoesBackAndLateRepliesFindNoOne) {
    openToReady();
    tab.load(RenderJob{{3, "http://127.0.0.1:8080/a"}}, now);
    const unsigned loading = tab.epoch();
    tab.onCrash(now);
    ASSERT_EQ(owner.back.size(), 1u);
    EXPECT_EQ(owner.back[0].first.request.id, 3u);
    EXPECT_EQ(tab.state(), State::Opening);
    EXPECT_NE(tab.epoch(), loading) << "replies sent for the page are dropped by the owner";
    EXPECT_TRUE(owner.done.empty());
}

// The refusal comes from load() itself: the job ends as Failed without a navigation, and the tab
// stays Ready for the next page.
TEST_F(TabTest, OnlyWebPagesAreLoaded) {
    openToReady();
    tab.load(RenderJob{{4, "file:///etc/passwd"}}, now);
    ASSERT_EQ(owner.done.size(), 1u);
    EXPECT_EQ(owner.done[0].end, RenderEnd::Failed);
    EXPECT_EQ(tab.state(), State::Ready);
    EXPECT_EQ(owner.count("Page.navigate"), 0);
}

}  // namespace
