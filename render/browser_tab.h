#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "render/renderer.h"

// A page handed to a tab, and how often it was tried.
struct RenderJob {
    RenderRequest request;
    int attempts = 0;
};

// What a tab asks the browser, so that a reply reaches the state that asked for it.
enum class TabStep { None, CreateContext, CreateTarget, Attach, Enable, Navigate, Capture, Blank, ClearData };

class BrowserTab;

// What a tab needs from the pass that owns it.
class TabOwner {
public:
    virtual ~TabOwner() = default;
    // Sends a command to the browser, or with `toPage` to the tab's page. Unless `step` is None, its
    // reply comes back through tab.onReply(step, ...) as long as the tab is still at the same epoch.
    virtual void send(const BrowserTab& tab, TabStep step, const char* method, nlohmann::json params, bool toPage) = 0;
    // A page is done, with or without a page to judge.
    virtual void pageDone(RenderResult result) = 0;
    // The tab broke while it held `job`, through no fault of the page: tried again or failed.
    virtual void pageBack(RenderJob job, const std::string& why) = 0;
};

// One browser tab's life as one state machine: opened (a browser context and a page of its own),
// then for each page navigated, left to settle, read, and cleared. Every state that waits on the
// browser has a limit; a tab that breaks or gets stuck is opened anew, and one that does so several
// times in a row is given up (Dead). Events, replies and the time are each one call.
class BrowserTab {
public:
    using Clock = std::chrono::steady_clock;
    using Json = nlohmann::json;
    enum class State { Opening, Ready, Loading, Capturing, Clearing, Dead };

    // Times a tab may fail in a row before it is given up.
    static constexpr int kFailuresToGiveUp = 3;
    // A renderer compositing on its main thread is seldom idle long enough to collect the documents
    // that have left it, and grows by about half a megabyte a page; a collection once a page has
    // gone, every few pages, keeps it near its first size and costs less CPU than it saves.
    static constexpr int kPagesPerCollection = 4;

    BrowserTab(int slot, TabOwner& owner, const RenderOptions& options);

    void open(Clock::time_point now);
    // Takes the page; only when Ready.
    void load(RenderJob job, Clock::time_point now);

    void onReply(TabStep step, const Json& reply, Clock::time_point now);
    void onEvent(const std::string& method, const Json& params, Clock::time_point now);
    void onTime(Clock::time_point now);
    void onCrash(Clock::time_point now);
    // When onTime is next due; Clock::time_point::max() when the tab waits for nothing.
    Clock::time_point due() const;

    // The page the tab holds, taken from it (the browser went away).
    std::optional<RenderJob> takeJob();

    State state() const { return m_state; }
    int slot() const { return m_slot; }
    unsigned epoch() const { return m_epoch; }
    const std::string& sessionId() const { return m_sessionId; }
    const std::string& targetId() const { return m_targetId; }
    const std::string& contextId() const { return m_contextId; }
    // Why the tab was given up.
    const std::string& deadReason() const { return m_deadReason; }

private:
    void opened(TabStep step, const Json& result);
    void pageEvent(const std::string& method, const Json& params, Clock::time_point now);
    void blankEvent(const std::string& method, const Json& params);
    void capture(Clock::time_point now);
    void captured(const Json& result, Clock::time_point now);
    void finish(RenderEnd end, const std::string& error, Clock::time_point now);
    void clear(Clock::time_point now);
    void clearStorage();
    void clearedStep();
    void broken(const std::string& why, bool counts, Clock::time_point now);
    void enter(State state, Clock::time_point deadline);
    std::chrono::milliseconds stepLimit() const;

    const int m_slot;
    TabOwner& m_owner;
    const RenderOptions& m_options;

    State m_state = State::Opening;
    unsigned m_epoch = 0;  // each open and each page: replies sent before belong to no one
    int m_failures = 0;    // in a row
    Clock::time_point m_deadline;
    std::string m_contextId, m_targetId, m_sessionId;
    std::string m_deadReason;

    // The page.
    std::optional<RenderJob> m_job;
    RenderResult m_result;
    Clock::time_point m_started, m_lastActivity;
    std::set<std::string> m_inflight;  // request ids
    std::set<std::string> m_origins;   // whose storage the page may have used
    bool m_loaded = false;
    bool m_limitHit = false;

    // The way back to about:blank: asked, committed, done loading; then the data, asked and still
    // being cleared.
    std::string m_blankLoader;  // from the navigation's reply
    bool m_blankAnswered = false;
    std::string m_blankCommitted;  // the loader of the about:blank document that committed
    bool m_blankLoaded = false;
    bool m_storageAsked = false;
    int m_pagesSinceGc = 0;
    int m_clearing = 0;
};
