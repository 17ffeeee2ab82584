#include "render/browser_tab.h"

#include <algorithm>

#include "corelib/url.h"

namespace {

using std::chrono::milliseconds;

// The page as HTML with every open shadow root written into it as a declarative one: outerHTML alone
// leaves them out, and a web component may hold the link there.
constexpr const char* kCaptureScript = R"JS((() => {
  const roots = [];
  const walk = (node) => {
    for (const el of node.querySelectorAll('*')) if (el.shadowRoot) { roots.push(el.shadowRoot); walk(el.shadowRoot); }
  };
  const html = document.documentElement;
  if (!html) return '';
  walk(document);
  const doctype = document.doctype ? '<!DOCTYPE ' + document.doctype.name + '>' : '';
  if (typeof html.getHTML !== 'function') return doctype + html.outerHTML;
  const quote = (v) => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  const attrs = Array.from(html.attributes, (a) => ' ' + a.name + '="' + quote(a.value) + '"').join('');
  return doctype + '<html' + attrs + '>' + html.getHTML({shadowRoots: roots}) + '</html>';
})())JS";

// What cannot hold a link is never fetched.
nlohmann::json blockedPatterns() {
    nlohmann::json patterns = nlohmann::json::array();
    for (const char* type : {"Image", "Font", "Media", "Stylesheet", "Ping", "CSPViolationReport"})
        patterns.push_back({{"urlPattern", "*"}, {"resourceType", type}, {"requestStage", "Request"}});
    return patterns;
}

// "scheme://host[:port]", as the browser keeps storage apart; empty for what has none.
std::string originOf(const std::string& url) {
    const auto parts = parseUrl(url);
    if (!parts || parts->host.empty()) return {};
    const std::string host = parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
    return parts->scheme + "://" + host + (parts->port.empty() ? "" : ":" + parts->port);
}

bool isWebUrl(const std::string& url) {
    const auto parts = parseUrl(url);
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

std::string errorText(const nlohmann::json& reply) {
    if (auto e = reply.find("error"); e != reply.end() && e->is_object())
        return e->value("message", std::string("protocol error"));
    return {};
}

}  // namespace

BrowserTab::BrowserTab(int slot, TabOwner& owner, const RenderOptions& options)
    : m_slot(slot), m_owner(owner), m_options(options) {}

milliseconds BrowserTab::stepLimit() const { return milliseconds(m_options.tabStepMs); }

void BrowserTab::enter(State state, Clock::time_point deadline) {
    m_state = state;
    m_deadline = deadline;
}

// A browser context of its own keeps the tab's cookies and storage apart from the other tabs'.
void BrowserTab::open(Clock::time_point now) {
    if (!m_contextId.empty())
        m_owner.send(*this, TabStep::None, "Target.disposeBrowserContext", {{"browserContextId", m_contextId}}, false);
    m_contextId.clear();
    m_targetId.clear();
    m_sessionId.clear();
    ++m_epoch;
    enter(State::Opening, now + stepLimit());
    m_owner.send(*this, TabStep::CreateContext, "Target.createBrowserContext", {{"disposeOnDetach", true}}, false);
}

void BrowserTab::load(RenderJob job, Clock::time_point now) {
    if (!isWebUrl(job.request.url)) {
        RenderResult result;
        result.id = job.request.id;
        result.error = "only http and https pages are rendered";
        return m_owner.pageDone(std::move(result));
    }
    ++m_epoch;
    enter(State::Loading, now + milliseconds(m_options.limitMs));
    m_inflight.clear();
    m_origins.clear();
    m_loaded = false;
    m_limitHit = false;
    m_started = m_lastActivity = now;
    m_result = RenderResult{};
    m_result.id = job.request.id;
    m_result.redirectChain = {job.request.url};
    m_owner.send(*this, TabStep::Navigate, "Page.navigate", {{"url", job.request.url}}, true);
    m_job = std::move(job);
}

void BrowserTab::onReply(TabStep step, const Json& reply, Clock::time_point now) {
    const std::string error = errorText(reply);
    const Json result = reply.value("result", Json::object());
    switch (m_state) {
        case State::Opening:
            if (!error.empty()) return broken("the browser cannot open a tab: " + error, true, now);
            return opened(step, result);
        case State::Loading:
            // A navigation that cannot start (refused, no such host) fails at once.
            if (step != TabStep::Navigate) return;
            if (!error.empty()) return finish(RenderEnd::Failed, error, now);
            if (const std::string failed = result.value("errorText", ""); !failed.empty())
                finish(RenderEnd::Failed, failed, now);
            return;
        case State::Capturing:
            if (step == TabStep::Capture) captured(error.empty() ? result : Json::object(), now);
            return;
        case State::Clearing:
            if (!error.empty()) return broken("the browser cannot clear a tab: " + error, true, now);
            if (step == TabStep::Blank) {
                if (const std::string failed = result.value("errorText", ""); !failed.empty())
                    return broken("the tab cannot leave the page: " + failed, true, now);
                m_blankAnswered = true;
                m_blankLoader = result.value("loaderId", "");
            } else if (step == TabStep::ClearData) {
                --m_clearing;
            }
            return clearedStep();
        case State::Ready:
        case State::Dead:
            return;
    }
}

void BrowserTab::opened(TabStep step, const Json& result) {
    switch (step) {
        case TabStep::CreateContext:
            m_contextId = result.value("browserContextId", "");
            m_owner.send(*this, TabStep::None, "Browser.setDownloadBehavior",
                         {{"behavior", "deny"}, {"browserContextId", m_contextId}}, false);
            m_owner.send(*this, TabStep::CreateTarget, "Target.createTarget",
                         {{"url", "about:blank"}, {"browserContextId", m_contextId}}, false);
            return;
        case TabStep::CreateTarget:
            m_targetId = result.value("targetId", "");
            m_owner.send(*this, TabStep::Attach, "Target.attachToTarget", {{"targetId", m_targetId}, {"flatten", true}},
                         false);
            return;
        case TabStep::Attach:
            m_sessionId = result.value("sessionId", "");
            m_owner.send(*this, TabStep::None, "Page.enable", Json::object(), true);
            m_owner.send(*this, TabStep::None, "Network.enable", Json::object(), true);
            m_owner.send(*this, TabStep::Enable, "Fetch.enable", {{"patterns", blockedPatterns()}}, true);
            return;
        case TabStep::Enable:
            return enter(State::Ready, Clock::time_point::max());
        default:
            return;
    }
}

void BrowserTab::onEvent(const std::string& method, const Json& params, Clock::time_point now) {
    switch (m_state) {
        case State::Loading:
            return pageEvent(method, params, now);
        case State::Clearing:
            blankEvent(method, params);
            return clearedStep();
        default:
            return;
    }
}

void BrowserTab::pageEvent(const std::string& method, const Json& params, Clock::time_point now) {
    const bool mainFrame = params.value("frameId", "") == m_targetId;
    const bool document = params.value("type", "") == "Document";
    if (method == "Network.requestWillBeSent") {
        // A stream that never ends is no sign the page is still being built.
        if (params.value("type", "") != "EventSource") m_inflight.insert(params.value("requestId", ""));
        m_lastActivity = now;
        const std::string url = params.value("request", Json::object()).value("url", "");
        if (document) m_origins.insert(originOf(url));
        if (document && mainFrame && url != m_result.redirectChain.back()) m_result.redirectChain.push_back(url);
    } else if (method == "Network.responseReceived") {
        // The headers count as the end: a body the page never reads would keep it busy to the limit.
        m_inflight.erase(params.value("requestId", ""));
        m_lastActivity = now;
        if (!document || !mainFrame) return;
        const Json response = params.value("response", Json::object());
        m_result.status = response.value("status", 0);
        m_result.finalUrl = response.value("url", "");
        m_result.headers.clear();
        const auto headers = response.find("headers");
        if (headers == response.end() || !headers->is_object()) return;
        for (auto it = headers->begin(); it != headers->end(); ++it)
            if (it->is_string()) m_result.headers.emplace_back(it.key(), it->get<std::string>());
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        m_inflight.erase(params.value("requestId", ""));
        m_lastActivity = now;
    } else if (method == "Page.loadEventFired" || (method == "Page.frameStoppedLoading" && mainFrame)) {
        // The first page in a new tab moves to a renderer of its own, and its load event may not
        // reach the session; the browser's own "stopped loading" always does.
        m_loaded = true;
        m_lastActivity = now;
    } else if (method == "Page.frameStartedLoading" && mainFrame) {
        m_loaded = false;  // a new document in the tab
    }
}

// about:blank is reached when its document has committed and stopped loading. Until then the page
// before may still be unloading, and a navigation sent now would be lost to the about:blank one.
void BrowserTab::blankEvent(const std::string& method, const Json& params) {
    if (method == "Page.frameNavigated") {
        const Json frame = params.value("frame", Json::object());
        if (frame.value("id", "") != m_targetId || frame.value("url", "") != "about:blank") return;
        m_blankCommitted = frame.value("loaderId", "");
        m_blankLoaded = false;
    } else if (method == "Page.frameStoppedLoading" && params.value("frameId", "") == m_targetId) {
        m_blankLoaded = !m_blankCommitted.empty();
    }
}

void BrowserTab::capture(Clock::time_point now) {
    enter(State::Capturing, now + milliseconds(m_options.captureMs));
    m_owner.send(*this, TabStep::Capture, "Runtime.evaluate", {{"expression", kCaptureScript}, {"returnByValue", true}},
                 true);
}

void BrowserTab::captured(const Json& result, Clock::time_point now) {
    const Json value = result.value("result", Json::object()).value("value", Json());
    if (!value.is_string())
        return finish(m_limitHit ? RenderEnd::NoPage : RenderEnd::Failed, "the page gave no HTML", now);
    m_result.html = value.get<std::string>();
    finish(m_limitHit ? RenderEnd::Limit : RenderEnd::Settled, {}, now);
}

void BrowserTab::finish(RenderEnd end, const std::string& error, Clock::time_point now) {
    RenderResult result = std::move(m_result);
    result.end = end;
    result.error = error;
    result.elapsedMs = std::chrono::duration_cast<milliseconds>(now - m_started).count();
    if (result.finalUrl.empty()) result.finalUrl = result.redirectChain.back();
    m_job.reset();
    if (end == RenderEnd::Settled || end == RenderEnd::Limit) m_failures = 0;
    m_owner.pageDone(std::move(result));
    clear(now);
}

// The next page must find nothing of this one. First the document goes, with its handlers and
// timers: its pagehide and unload handlers run on the way out and may still write. Only then are the
// context's cookies and the storage of every origin the page reached cleared.
void BrowserTab::clear(Clock::time_point now) {
    enter(State::Clearing, now + stepLimit());
    m_blankAnswered = m_blankLoaded = m_storageAsked = false;
    m_blankLoader.clear();
    m_blankCommitted.clear();
    m_clearing = 0;
    m_owner.send(*this, TabStep::Blank, "Page.navigate", {{"url", "about:blank"}}, true);
}

void BrowserTab::clearStorage() {
    m_storageAsked = true;
    if (++m_pagesSinceGc >= kPagesPerCollection) {
        m_pagesSinceGc = 0;
        m_owner.send(*this, TabStep::None, "HeapProfiler.collectGarbage", Json::object(), true);
    }
    m_clearing = 1;
    m_owner.send(*this, TabStep::ClearData, "Storage.clearCookies", {{"browserContextId", m_contextId}}, false);
    for (const std::string& origin : m_origins) {
        if (origin.empty()) continue;
        ++m_clearing;
        m_owner.send(*this, TabStep::ClearData, "Storage.clearDataForOrigin",
                     {{"origin", origin}, {"storageTypes", "all"}}, true);
    }
}

void BrowserTab::clearedStep() {
    const bool blankDone =
        m_blankAnswered && m_blankLoaded && (m_blankLoader.empty() || m_blankLoader == m_blankCommitted);
    if (!blankDone) return;
    if (!m_storageAsked) return clearStorage();
    if (m_clearing <= 0) enter(State::Ready, Clock::time_point::max());
}

void BrowserTab::onTime(Clock::time_point now) {
    switch (m_state) {
        case State::Opening:
            if (now >= m_deadline) broken("the browser did not open a tab in time", true, now);
            return;
        case State::Clearing:
            if (now >= m_deadline) broken("the browser did not clear a tab in time", true, now);
            return;
        case State::Loading:
            if (now >= m_deadline) {
                m_limitHit = true;
                capture(now);
            } else if (m_loaded && m_inflight.empty() && now - m_lastActivity >= milliseconds(m_options.idleMs)) {
                capture(now);
            }
            return;
        case State::Capturing:
            // A script that never yields holds the page: nothing to judge, and the tab is lost with it.
            if (now < m_deadline) return;
            {
                RenderResult result = std::move(m_result);
                result.end = RenderEnd::NoPage;
                result.error = "the page did not hand over its HTML";
                result.elapsedMs = std::chrono::duration_cast<milliseconds>(now - m_started).count();
                if (result.finalUrl.empty()) result.finalUrl = result.redirectChain.back();
                m_job.reset();
                m_owner.pageDone(std::move(result));
            }
            return open(now);
        case State::Ready:
        case State::Dead:
            return;
    }
}

void BrowserTab::onCrash(Clock::time_point now) {
    if (m_state == State::Dead) return;
    // A page that crashes its tab gets another try; a tab that crashes without one is failing.
    broken("the tab crashed", !m_job, now);
}

BrowserTab::Clock::time_point BrowserTab::due() const {
    switch (m_state) {
        case State::Loading:
            if (m_loaded && m_inflight.empty())
                return std::min(m_deadline, m_lastActivity + milliseconds(m_options.idleMs));
            return m_deadline;
        case State::Opening:
        case State::Capturing:
        case State::Clearing:
            return m_deadline;
        case State::Ready:
        case State::Dead:
            break;
    }
    return Clock::time_point::max();
}

// A tab that failed a command or got stuck: its page (if any) goes back, and the tab is made anew,
// unless it keeps failing.
void BrowserTab::broken(const std::string& why, bool counts, Clock::time_point now) {
    if (m_job) {
        RenderJob job = std::move(*m_job);
        m_job.reset();
        m_owner.pageBack(std::move(job), why);
    }
    if (counts && ++m_failures >= kFailuresToGiveUp) {
        if (!m_contextId.empty())
            m_owner.send(*this, TabStep::None, "Target.disposeBrowserContext", {{"browserContextId", m_contextId}},
                         false);
        ++m_epoch;
        enter(State::Dead, Clock::time_point::max());
        m_deadReason = why;
        return;
    }
    open(now);
}

std::optional<RenderJob> BrowserTab::takeJob() {
    std::optional<RenderJob> job = std::move(m_job);
    m_job.reset();
    return job;
}
