#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "render/browser_process.h"
#include "render/rendered_page.h"
#include "render/renderer.h"
#include "tests/render/marked_processes.h"
#include "tests/render/script_pages.h"

namespace {

using namespace std::chrono_literals;

// Results as they arrive, by request id.
class Results {
public:
    std::function<void(RenderResult)> sink() {
        return [this](RenderResult r) {
            std::lock_guard lock(m_mutex);
            // Read before the move below, which leaves the contents of r unspecified.
            const std::uint64_t id = r.id;
            m_results[id] = std::move(r);
            m_changed.notify_all();
        };
    }
    // Counts distinct ids: a second result for one id replaces the first and does not bring the
    // count nearer. On a timeout it returns false, and the results so far are kept.
    bool waitFor(std::size_t count, std::chrono::seconds limit = 90s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_results.size() >= count; });
    }
    // An id without a result yields a default RenderResult, so a test waits for the count first.
    RenderResult at(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        return m_results.count(id) ? m_results[id] : RenderResult{};
    }
    std::size_t size() {
        std::lock_guard lock(m_mutex);
        return m_results.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint64_t, RenderResult> m_results;
};

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        serveScriptPages(server);
        server.start();
        mark = markThisTest();
    }
    void TearDown() override { ::unsetenv(kMarkVariable); }

    LocalServer server;
    std::string mark;
};

TEST_F(RenderTest, ScriptPagesAreJudgedAsTheyStandAfterTheirScripts) {
    Results results;
    {
        // The renderer lives in a block of its own, so it has ended when the processes are
        // counted.
        Renderer renderer({.tabs = 4, .limitMs = 10000}, results.sink());
        ASSERT_EQ(renderer.start(), "");
        const auto& pages = scriptPages();
        // The id is the page's index, so results can arrive in any order and still meet their
        // expected verdict.
        for (std::size_t i = 0; i < pages.size(); ++i) renderer.submit({i, server.url(pages[i].path)});
        ASSERT_TRUE(results.waitFor(pages.size()));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(pages[i].name);
            const RenderResult r = results.at(i);
            EXPECT_EQ(r.end, RenderEnd::Settled) << r.error;
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(judgeRendered(r, kOwnUrl, nullptr).verdict, pages[i].renderedVerdict);
        }
        // Index 9 is the page that moves on to /plain after 50 ms, and index 5 below is the one
        // with the shadow root; a case inserted before them in the table shifts both.
        EXPECT_EQ(results.at(9).finalUrl, server.url("/plain"));  // the navigation's end
        const Evidence shadow = judgeRendered(results.at(5), kOwnUrl, nullptr).evidence;
        ASSERT_EQ(shadow.links.size(), 1u);
        EXPECT_EQ(shadow.links[0].anchorText, "My Site");
        EXPECT_TRUE(shadow.scriptOnly);
        EXPECT_EQ(linkStanding(shadow), STANDING_SCRIPT);
    }
    EXPECT_TRUE(noneLeft(mark)) << "a browser process outlived its renderer";
}

TEST_F(RenderTest, APageFindsNothingThePageBeforeItLeftInItsTab) {
    // Even ids leave state, by turns in these two ways, and odd ids look for it: 0 is
    // /leave-state, 1 /find-state, 2 /leave-on-hide, 3 /find-state, and so on.
    const char* const leaving[] = {"/leave-state", "/leave-on-hide"};
    Results results;
    Renderer renderer({.tabs = 1}, results.sink());
    ASSERT_EQ(renderer.start(), "");
    // One tab: each page follows the one before it there.
    constexpr std::uint64_t kPages = 8;
    for (std::uint64_t i = 0; i < kPages; ++i)
        renderer.submit({i, server.url(i % 2 ? "/find-state" : leaving[(i / 2) % 2])});
    ASSERT_TRUE(results.waitFor(kPages));
    for (std::uint64_t i = 1; i < kPages; i += 2) {
        SCOPED_TRACE(std::string("after ") + leaving[(i / 2) % 2]);
        const RenderResult r = results.at(i);
        EXPECT_EQ(r.end, RenderEnd::Settled) << r.error;
        // /find-state adds its link only if the cookies and both storages are empty, so verdict 1
        // means the tab was cleared.
        EXPECT_EQ(judgeRendered(r, kOwnUrl, nullptr).verdict, 1);
    }
}

// A page that asks "leave this page?" must not hold up the one after it in its tab.
TEST_F(RenderTest, EveryPageAfterOneThatAsksBeforeLeavingIsRendered) {
    Results results;
    Renderer renderer({.tabs = 1}, results.sink());
    ASSERT_EQ(renderer.start(), "");
    // One tab: each page follows the one before it there.
    constexpr std::uint64_t kPages = 24;
    // Even ids ask before leaving, so twelve such pages pass through the one tab.
    for (std::uint64_t i = 0; i < kPages; ++i) renderer.submit({i, server.url(i % 2 ? "/plain" : "/leave-state")});
    ASSERT_TRUE(results.waitFor(kPages, 300s));
    for (std::uint64_t i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        const RenderResult r = results.at(i);
        EXPECT_EQ(r.end, RenderEnd::Settled) << r.error;
        EXPECT_EQ(r.status, 200);
    }
}

TEST_F(RenderTest, PagesThatNeverSettleEndAtTheLimitAndTheTabGoesOn) {
    Results results;
    Renderer renderer({.tabs = 1, .limitMs = 2000, .captureMs = 1000}, results.sink());
    ASSERT_EQ(renderer.start(), "");
    // The order matters with a single tab: /spin keeps its script running for good, and the two
    // pages after it show that the tab can still be used.
    renderer.submit({0, server.url("/spin")});
    renderer.submit({1, server.url("/busy")});
    renderer.submit({2, server.url("/plain")});
    ASSERT_TRUE(results.waitFor(3, 30s));
    EXPECT_EQ(results.at(0).end, RenderEnd::NoPage);
    const RenderedJudgement spin = judgeRendered(results.at(0), kOwnUrl, nullptr);
    EXPECT_FALSE(spin.judged);
    EXPECT_EQ(spin.evidence.render, RENDER_NO_PAGE);
    // /spin never lets its page be read, so it has no verdict; /busy is read at the limit, and its
    // link is in the HTML itself, so it is judged 1.
    EXPECT_EQ(results.at(1).end, RenderEnd::Limit);
    const RenderedJudgement busy = judgeRendered(results.at(1), kOwnUrl, nullptr);
    EXPECT_EQ(busy.verdict, 1);
    EXPECT_EQ(busy.evidence.render, RENDER_LIMIT);
    EXPECT_EQ(results.at(2).end, RenderEnd::Settled);
    EXPECT_EQ(judgeRendered(results.at(2), kOwnUrl, nullptr).verdict, 1);
}

TEST_F(RenderTest, PagesThatCannotBeLoadedFailWithTheReason) {
    Results results;
    Renderer renderer({.tabs = 2}, results.sink());
    ASSERT_EQ(renderer.start(), "");
    renderer.submit({0, "http://127.0.0.1:" + std::to_string(closedPort()) + "/"});
    renderer.submit({1, "file:///etc/passwd"});
    ASSERT_TRUE(results.waitFor(2, 30s));
    EXPECT_EQ(results.at(0).end, RenderEnd::Failed);
    EXPECT_NE(results.at(0).error.find("ERR_CONNECTION_REFUSED"), std::string::npos) << results.at(0).error;
    EXPECT_EQ(results.at(1).end, RenderEnd::Failed);
    // Without a page the raw judgement stands, marked.
    Evidence raw;
    raw.finalStatus = 200;
    const RenderedJudgement j = judgeRendered(results.at(0), kOwnUrl, &raw);
    EXPECT_FALSE(j.judged);
    EXPECT_EQ(j.evidence.finalStatus, 200);
    EXPECT_EQ(j.evidence.render, RENDER_FAILED);
}

// A browser that ends before its first answer is started once more, and no more than that.
TEST_F(RenderTest, ABrowserThatEndsAtItsStartIsStartedOnceMore) {
    const struct {
        const char* name;
        const char* endsAtStart;
        bool starts;
    } rows[] = {
        {"ends once", "1", true},
        {"ends every time", "100", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        char folder[] = "/tmp/tarnwell-starts-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        const std::string starts = std::string(folder) + "/starts";
        ::setenv("FAKE_BROWSER_STARTS", starts.c_str(), 1);
        ::setenv("FAKE_BROWSER_ENDS_AT_START", row.endsAtStart, 1);
        Results results;
        {
            Renderer renderer({.browser = FAKE_BROWSER_PATH, .tabs = 1}, results.sink());
            const std::string error = renderer.start();
            EXPECT_EQ(error.empty(), row.starts) << error;
            renderer.submit({0, server.url("/plain")});
            ASSERT_TRUE(results.waitFor(1));
            EXPECT_EQ(results.at(0).end == RenderEnd::Settled, row.starts) << results.at(0).error;
        }
        std::ifstream counted(starts, std::ios::ate);
        EXPECT_EQ(static_cast<long>(counted.tellg()), 2) << "starts";
        ::unsetenv("FAKE_BROWSER_STARTS");
        ::unsetenv("FAKE_BROWSER_ENDS_AT_START");
        std::remove(starts.c_str());
        ::rmdir(folder);
    }
}

TEST_F(RenderTest, AMissingBrowserIsToldAndNothingStarts) {
    Results results;
    Renderer chosen({.browser = "/nonexistent/chromium"}, results.sink());
    EXPECT_NE(chosen.start().find("/nonexistent/chromium"), std::string::npos);
    const char* oldPath = std::getenv("PATH");
    // Copied, as the setenv below can invalidate what getenv points to.
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", "/nonexistent", 1);
    Renderer none({}, results.sink());
    // Without a chosen browser PATH is searched, so start() has to run before PATH is put back.
    const std::string error = none.start();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_NE(error.find("chromium-headless-shell"), std::string::npos) << error;
}

TEST_F(RenderTest, ABrowserKilledMidRunIsRestartedAndEveryPageGetsItsResult) {
    // Slow answers keep pages unfinished when the browser is killed after two of the twelve
    // results.
    server.setLatency(150ms);
    Results results;
    constexpr std::uint64_t kPages = 12;
    {
        Renderer renderer({.tabs = 2}, results.sink());
        ASSERT_EQ(renderer.start(), "");
        for (std::uint64_t i = 0; i < kPages; ++i) renderer.submit({i, server.url(i % 2 ? "/fetch" : "/timer")});
        ASSERT_TRUE(results.waitFor(2));
        const int pid = renderer.browserPid();
        ASSERT_GT(pid, 0);
        // Descendants first: once the parent is dead its children get another parent and can no
        // longer be found from its pid.
        for (pid_t child : descendantsOf(pid)) ::kill(child, SIGKILL);
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(results.waitFor(kPages));
        for (std::uint64_t i = 0; i < kPages; ++i) {
            SCOPED_TRACE(i);
            const RenderResult r = results.at(i);
            EXPECT_EQ(r.end, RenderEnd::Settled) << r.error;
            EXPECT_EQ(judgeRendered(r, kOwnUrl, nullptr).verdict, 1);
        }
        EXPECT_NE(renderer.browserPid(), pid);
    }
    EXPECT_TRUE(noneLeft(mark)) << "a browser process outlived its renderer";
}

// A browser that stops answering at any point: every page still gets a result, none pretends to be
// rendered where the browser read nothing, and the renderer ends with its whole process tree.
TEST_F(RenderTest, ABrowserThatStopsAnsweringEndsEveryPage) {
    struct Row {
        const char* name;
        const char* silentFrom;  // the first request it leaves unanswered
        bool starts;
        bool pagesRead;  // whether pages are read before it hangs
    };
    const Row rows[] = {
        {"at its start", "Target.setDiscoverTargets", false, false},
        {"opening its tabs", "Target.createTarget", true, false},
        {"loading a page", "Page.navigate", true, false},
        {"reading a page", "Runtime.evaluate", true, false},
        {"clearing a tab", "Storage.clearCookies", true, true},
    };
    constexpr std::uint64_t kPages = 6;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::setenv("FAKE_BROWSER_SILENT_FROM", row.silentFrom, 1);
        Results results;
        {
            // The limits are short so that each hang is noticed soon. startMs stays at a minute
            // where the start must succeed, for a slow machine, and is 2 seconds where it must run
            // out.
            Renderer renderer({.browser = FAKE_BROWSER_PATH,
                               .tabs = 2,
                               .limitMs = 2000,
                               .captureMs = 1000,
                               .tabStepMs = 5000,
                               .startMs = row.starts ? 60000 : 2000,
                               .silenceMs = 5000},
                              results.sink());
            EXPECT_EQ(renderer.start().empty(), row.starts);
            // Submitted even when start() failed: those pages must get a result too.
            for (std::uint64_t i = 0; i < kPages; ++i) renderer.submit({i, server.url("/plain")});
            ASSERT_TRUE(results.waitFor(kPages, 180s));
            for (std::uint64_t i = 0; i < kPages; ++i) {
                const RenderResult r = results.at(i);
                // Here the hang comes after a page was read, so all six settle; in the other cases
                // no page may be judged.
                if (row.pagesRead) {
                    EXPECT_EQ(r.end, RenderEnd::Settled) << i << ": " << r.error;
                } else {
                    EXPECT_TRUE(r.end == RenderEnd::Failed || r.end == RenderEnd::NoPage) << i;
                    EXPECT_FALSE(judgeRendered(r, kOwnUrl, nullptr).judged) << i;
                }
            }
        }
        EXPECT_TRUE(noneLeft(mark)) << "a browser process outlived its renderer";
    }
    ::unsetenv("FAKE_BROWSER_SILENT_FROM");
}

}  // namespace
