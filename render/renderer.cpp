#include "render/renderer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "render/browser_process.h"
#include "render/devtools_pipe.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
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
Json blockedPatterns() {
    Json patterns = Json::array();
    for (const char* type : {"Image", "Font", "Media", "Stylesheet", "Ping", "CSPViolationReport"})
        patterns.push_back({{"urlPattern", "*"}, {"resourceType", type}, {"requestStage", "Request"}});
    return patterns;
}

std::string originOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const std::size_t end = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, end);
}

bool isWebUrl(const std::string& url) {
    auto startsWith = [&](const char* prefix) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        return url.size() > n && std::equal(prefix, prefix + n, url.begin(),
                                            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    return startsWith("http://") || startsWith("https://");
}

std::string errorText(const Json& reply) {
    if (auto e = reply.find("error"); e != reply.end()) return e->value("message", std::string("protocol error"));
    return {};
}

struct Job {
    RenderRequest request;
    int attempts = 0;
};

struct Tab {
    enum class State { Opening, Ready, Loading, Capturing, Clearing, Dead };
    State state = State::Opening;
    int openFailures = 0;     // in a row
    unsigned generation = 0;  // a reply for an older generation belongs to a tab since replaced
    std::string contextId, targetId, sessionId;
    Clock::time_point stateDeadline;  // Opening, Capturing, Clearing: past it the tab is stuck
    std::optional<Job> job;
    std::set<std::string> inflight;  // request ids
    bool loaded = false;
    bool limitHit = false;
    Clock::time_point started, lastActivity, deadline;
    RenderResult result;
    std::set<std::string> origins;  // whose storage the page may have used
};

}  // namespace

class Renderer::Loop {
public:
    Loop(RenderOptions options, std::function<void(RenderResult)> onResult)
        : m_options(std::move(options)), m_onResult(std::move(onResult)) {
        m_options.tabs = std::max(1, m_options.tabs);
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    }
    ~Loop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        wake();
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_wake)
            if (fd >= 0) ::close(fd);
    }

    std::string start() {
        const std::string program = findBrowser(m_options.browser);
        if (program.empty())
            return m_options.browser.empty() ? std::string("no headless browser found: ") + kBrowserInstallHint
                                             : "the browser \"" + m_options.browser + "\" is not an executable program";
        if (m_wake[0] < 0) return "cannot make a pipe";
        m_program = program;
        std::future<std::string> started = m_started.get_future();
        m_thread = std::thread([this] { run(); });
        return started.get();
    }

    void submit(RenderRequest request) {
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back(Job{std::move(request)});
        }
        wake();
    }

    int browserPid() const { return m_pid.load(); }

private:
    void wake() {
        const char byte = 1;
        if (m_wake[1] >= 0) [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
    }

    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    // ---- the browser ----

    bool launch(std::string& error) {
        m_browser = BrowserProcess::start(m_program, error);
        if (!m_browser) return false;
        m_pid = m_browser->pid();
        m_pipe = std::make_unique<DevToolsPipe>(m_browser->writeFd(), m_browser->readFd());
        m_sessions.clear();
        m_answered = false;
        m_pipe->send("Target.setDiscoverTargets", {{"discover", true}}, {}, [this](const Json& reply) {
            m_answered = errorText(reply).empty();
        });
        m_finishedSinceStart = false;
        return true;
    }

    void openTabs() {
        m_tabs.clear();
        for (int i = 0; i < m_options.tabs; ++i) {
            m_tabs.push_back(std::make_unique<Tab>());
            openTab(*m_tabs.back());
        }
    }

    void browserLost(const std::string& why) {
        m_pipe.reset();  // its waiting handlers go with it
        m_browser.reset();
        m_pid = -1;
        std::deque<Job> again;
        for (auto& tab : m_tabs)
            if (tab->job) {
                Job job = std::move(*tab->job);
                tab->job.reset();
                if (++job.attempts < 2) again.push_back(std::move(job));
                else failJob(job, why);
            }
        m_tabs.clear();
        m_sessions.clear();
        for (auto it = again.rbegin(); it != again.rend(); ++it) m_jobs.push_front(std::move(*it));
        // Restarted once; again only when the new one got some pages done, so a browser that cannot
        // run at all does not restart forever.
        std::string error;
        if ((m_finishedSinceStart || !m_restarted) && launch(error)) {
            m_restarted = true;
            openTabs();
            return;
        }
        m_dead = true;
        m_deadReason = error.empty() ? why : error;
        failAll();
    }

    void failJob(const Job& job, const std::string& why) {
        RenderResult result;
        result.id = job.request.id;
        result.end = RenderEnd::Failed;
        result.error = why;
        m_onResult(std::move(result));
    }

    void failAll() {
        while (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            failJob(job, m_deadReason);
        }
    }

    // ---- tabs ----

    template <class Then>
    DevToolsPipe::ReplyHandler forTab(Tab& tab, Then then) {
        return [this, &tab, generation = tab.generation, then](const Json& reply) {
            if (tab.generation != generation) return;
            if (const std::string error = errorText(reply); !error.empty()) return tabBroken(tab, error);
            then(reply.value("result", Json::object()));
        };
    }

    void openTab(Tab& tab) {
        ++tab.generation;
        tab.state = Tab::State::Opening;
        tab.stateDeadline = Clock::now() + milliseconds(20000);
        m_pipe->send("Target.createBrowserContext", {{"disposeOnDetach", true}}, {}, forTab(tab, [this, &tab](const Json& r) {
            tab.contextId = r.value("browserContextId", "");
            m_pipe->send("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", tab.contextId}});
            m_pipe->send("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", tab.contextId}}, {},
                         forTab(tab, [this, &tab](const Json& r) {
                             tab.targetId = r.value("targetId", "");
                             m_pipe->send("Target.attachToTarget", {{"targetId", tab.targetId}, {"flatten", true}}, {},
                                          forTab(tab, [this, &tab](const Json& r) { attached(tab, r); }));
                         }));
        }));
    }

    void attached(Tab& tab, const Json& r) {
        tab.sessionId = r.value("sessionId", "");
        m_sessions[tab.sessionId] = &tab;
        m_pipe->send("Page.enable", Json::object(), tab.sessionId);
        m_pipe->send("Network.enable", Json::object(), tab.sessionId);
        m_pipe->send("Fetch.enable", {{"patterns", blockedPatterns()}}, tab.sessionId, forTab(tab, [this, &tab](const Json&) {
            tab.state = Tab::State::Ready;
            tab.openFailures = 0;
            pump();
        }));
    }

    // A tab that failed a command or got stuck: its page (if any) is tried once more, the tab made anew.
    void tabBroken(Tab& tab, const std::string& why) {
        // A browser that will not make tabs: the tab is given up, and with the last one the renderer.
        if (tab.state == Tab::State::Opening && ++tab.openFailures >= 3) {
            tab.state = Tab::State::Dead;
            ++tab.generation;
            if (std::all_of(m_tabs.begin(), m_tabs.end(), [](const auto& t) { return t->state == Tab::State::Dead; })) {
                m_dead = true;
                m_deadReason = "the browser cannot open a tab: " + why;
            }
            return;
        }
        if (tab.job) {
            Job job = std::move(*tab.job);
            tab.job.reset();
            if (++job.attempts < 2) m_jobs.push_front(std::move(job));
            else failJob(job, why);
        }
        replaceTab(tab);
    }

    void replaceTab(Tab& tab) {
        m_sessions.erase(tab.sessionId);
        if (!tab.contextId.empty()) m_pipe->send("Target.disposeBrowserContext", {{"browserContextId", tab.contextId}});
        tab.contextId.clear();
        tab.sessionId.clear();
        tab.targetId.clear();
        tab.job.reset();
        openTab(tab);
    }

    void pump() {
        if (m_dead) return failAll();
        for (auto& tab : m_tabs) {
            if (m_jobs.empty()) return;
            if (tab->state != Tab::State::Ready) continue;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            startJob(*tab, std::move(job));
        }
    }

    void startJob(Tab& tab, Job job) {
        if (!isWebUrl(job.request.url)) return failJob(job, "only http and https pages are rendered");
        const auto now = Clock::now();
        tab.state = Tab::State::Loading;
        tab.inflight.clear();
        tab.origins.clear();
        tab.loaded = false;
        tab.limitHit = false;
        tab.started = tab.lastActivity = now;
        tab.deadline = now + milliseconds(m_options.limitMs);
        tab.result = RenderResult{};
        tab.result.id = job.request.id;
        tab.result.redirectChain = {job.request.url};
        const std::string url = job.request.url;
        tab.job = std::move(job);
        m_pipe->send("Page.navigate", {{"url", url}}, tab.sessionId,
                     forTab(tab, [this, &tab](const Json& r) {
                         if (tab.state != Tab::State::Loading) return;
                         if (const std::string error = r.value("errorText", ""); !error.empty())
                             finish(tab, RenderEnd::Failed, error);
                     }));
    }

    void capture(Tab& tab) {
        tab.state = Tab::State::Capturing;
        tab.stateDeadline = Clock::now() + milliseconds(m_options.captureMs);
        m_pipe->send("Runtime.evaluate", {{"expression", kCaptureScript}, {"returnByValue", true}}, tab.sessionId,
                     forTab(tab, [this, &tab](const Json& r) {
                         if (tab.state != Tab::State::Capturing) return;
                         const Json value = r.value("result", Json::object()).value("value", Json());
                         if (!value.is_string())
                             return finish(tab, tab.limitHit ? RenderEnd::NoPage : RenderEnd::Failed,
                                           "the page gave no HTML");
                         tab.result.html = value.get<std::string>();
                         finish(tab, tab.limitHit ? RenderEnd::Limit : RenderEnd::Settled);
                     }));
    }

    void finish(Tab& tab, RenderEnd end, const std::string& error = {}) {
        RenderResult result = std::move(tab.result);
        result.end = end;
        result.error = error;
        result.elapsedMs =
            std::chrono::duration_cast<milliseconds>(Clock::now() - tab.started).count();
        if (result.finalUrl.empty()) result.finalUrl = result.redirectChain.back();
        tab.job.reset();
        m_finishedSinceStart = true;
        m_onResult(std::move(result));
        clearTab(tab);
    }

    // The next page must find nothing of this one: the document goes (with its handlers and timers),
    // then the context's cookies and the storage of every origin the page reached.
    void clearTab(Tab& tab) {
        tab.state = Tab::State::Clearing;
        tab.stateDeadline = Clock::now() + milliseconds(m_options.captureMs);
        m_pipe->send("Page.navigate", {{"url", "about:blank"}}, tab.sessionId, forTab(tab, [this, &tab](const Json&) {
            auto left = std::make_shared<std::size_t>(1 + tab.origins.size());
            auto done = forTab(tab, [this, &tab, left](const Json&) {
                if (--*left > 0) return;
                tab.state = Tab::State::Ready;
                pump();
            });
            m_pipe->send("Storage.clearCookies", {{"browserContextId", tab.contextId}}, {}, done);
            for (const std::string& origin : tab.origins)
                m_pipe->send("Storage.clearDataForOrigin", {{"origin", origin}, {"storageTypes", "all"}}, tab.sessionId,
                             done);
        }));
    }

    // ---- events ----

    void onEvent(const Json& event) {
        const std::string method = event.value("method", "");
        const Json params = event.value("params", Json::object());
        if (!event.contains("sessionId")) return onBrowserEvent(method, params);
        auto found = m_sessions.find(event.value("sessionId", ""));
        if (found == m_sessions.end()) return;
        Tab& tab = *found->second;
        if (method == "Fetch.requestPaused") {
            m_pipe->send("Fetch.failRequest", {{"requestId", params.value("requestId", "")}, {"errorReason", "BlockedByClient"}},
                         tab.sessionId);
        } else if (method == "Page.javascriptDialogOpening") {
            // "Leave this page?" is answered yes, or the next page could not load in this tab.
            m_pipe->send("Page.handleJavaScriptDialog", {{"accept", params.value("type", "") == "beforeunload"}},
                         tab.sessionId);
        } else if (method == "Inspector.targetCrashed") {
            tabBroken(tab, "the tab crashed");
        } else if (tab.state == Tab::State::Loading) {
            onPageEvent(tab, method, params);
        }
    }

    void onBrowserEvent(const std::string& method, const Json& params) {
        if (method == "Target.targetCreated") {
            const Json info = params.value("targetInfo", Json::object());
            // A popup: our own tabs have no opener.
            if (info.value("type", "") == "page" && (!info.value("openerId", "").empty() || !info.value("openerFrameId", "").empty()))
                m_pipe->send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
        } else if (method == "Target.targetCrashed") {
            const std::string target = params.value("targetId", "");
            for (auto& tab : m_tabs)
                if (tab->targetId == target && tab->state != Tab::State::Opening) return tabBroken(*tab, "the tab crashed");
        }
    }

    void onPageEvent(Tab& tab, const std::string& method, const Json& params) {
        const bool mainFrame = params.value("frameId", "") == tab.targetId;
        const bool document = params.value("type", "") == "Document";
        if (method == "Network.requestWillBeSent") {
            // A stream that never ends is no sign the page is still being built.
            if (params.value("type", "") != "EventSource") tab.inflight.insert(params.value("requestId", ""));
            tab.lastActivity = Clock::now();
            const std::string url = params.value("request", Json::object()).value("url", "");
            if (document) tab.origins.insert(originOf(url));
            if (document && mainFrame && url != tab.result.redirectChain.back()) tab.result.redirectChain.push_back(url);
        } else if (method == "Network.responseReceived") {
            // The headers count as the end: a body the page never reads would keep it busy to the limit.
            tab.inflight.erase(params.value("requestId", ""));
            tab.lastActivity = Clock::now();
            if (document && mainFrame) documentResponse(tab, params.value("response", Json::object()));
        } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
            tab.inflight.erase(params.value("requestId", ""));
            tab.lastActivity = Clock::now();
        } else if (method == "Page.loadEventFired" || (method == "Page.frameStoppedLoading" && mainFrame)) {
            // The first page in a new tab moves to a renderer of its own, and its load event may not
            // reach the session; the browser's own "stopped loading" always does.
            tab.loaded = true;
            tab.lastActivity = Clock::now();
        } else if (method == "Page.frameStartedLoading" && mainFrame) {
            tab.loaded = false;  // a new document in the tab
        }
    }

    static void documentResponse(Tab& tab, const Json& response) {
        tab.result.status = response.value("status", 0);
        tab.result.finalUrl = response.value("url", "");
        tab.result.headers.clear();
        const auto headers = response.find("headers");
        if (headers == response.end() || !headers->is_object()) return;
        for (auto it = headers->begin(); it != headers->end(); ++it)
            if (it->is_string()) tab.result.headers.emplace_back(it.key(), it->get<std::string>());
    }

    // ---- time ----

    void checkTimers() {
        const auto now = Clock::now();
        for (auto& tabPtr : m_tabs) {
            Tab& tab = *tabPtr;
            switch (tab.state) {
                case Tab::State::Loading:
                    if (now >= tab.deadline) {
                        tab.limitHit = true;
                        capture(tab);
                    } else if (tab.loaded && tab.inflight.empty() && now - tab.lastActivity >= milliseconds(m_options.idleMs)) {
                        capture(tab);
                    }
                    break;
                case Tab::State::Capturing:
                    // A script that never yields holds the page: nothing to judge, and the tab is lost.
                    if (now >= tab.stateDeadline) {
                        finishStuck(tab);
                    }
                    break;
                case Tab::State::Opening:
                case Tab::State::Clearing:
                    if (now >= tab.stateDeadline) replaceTab(tab);
                    break;
                default:
                    break;
            }
            if (!m_pipe) return;
        }
    }

    void finishStuck(Tab& tab) {
        RenderResult result = std::move(tab.result);
        result.end = RenderEnd::NoPage;
        result.error = "the page did not hand over its HTML";
        result.elapsedMs = std::chrono::duration_cast<milliseconds>(Clock::now() - tab.started).count();
        if (result.finalUrl.empty()) result.finalUrl = result.redirectChain.back();
        tab.job.reset();
        m_onResult(std::move(result));
        replaceTab(tab);
    }

    int nextTimeoutMs() const {
        auto next = Clock::now() + milliseconds(1000);
        for (const auto& tab : m_tabs) {
            if (tab->state == Tab::State::Loading) {
                next = std::min(next, tab->deadline);
                if (tab->loaded && tab->inflight.empty()) next = std::min(next, tab->lastActivity + milliseconds(m_options.idleMs));
            } else if (tab->state != Tab::State::Ready && tab->state != Tab::State::Dead) {
                next = std::min(next, tab->stateDeadline);
            }
        }
        const auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
    }

    // ---- the loop ----

    // One round of waiting and handling; false when the browser went away.
    bool step(int timeoutMs) {
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_pipe->readFd(), POLLIN, 0}, {m_pipe->writeFd(), POLLOUT, 0}};
        const nfds_t count = m_pipe->wantsWrite() ? 3 : 2;
        if (::poll(fds, count, timeoutMs) < 0 && errno != EINTR) return false;
        if (fds[0].revents & POLLIN) {
            char buffer[64];
            while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            if (!m_pipe->receive([this](const Json& event) { onEvent(event); })) return false;
        return m_pipe->flush();
    }

    void takeIncoming() {
        std::lock_guard lock(m_mutex);
        while (!m_incoming.empty()) {
            m_jobs.push_back(std::move(m_incoming.front()));
            m_incoming.pop_front();
        }
    }

    void run() {
        std::string error;
        if (!launch(error)) return m_started.set_value(error);
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (!m_answered && Clock::now() < giveUp && !stopping())
            if (!step(200)) break;
        if (!m_answered) {
            m_pipe.reset();
            m_browser.reset();
            m_pid = -1;
            return m_started.set_value("the browser " + m_program + " did not answer on its DevTools pipe");
        }
        m_started.set_value({});
        openTabs();
        while (!stopping()) {
            if (m_dead) {
                takeIncoming();
                failAll();
                if (!waitForWake()) break;
                continue;
            }
            const bool alive = step(nextTimeoutMs());
            takeIncoming();
            if (!alive) {
                browserLost("the browser stopped");
                continue;
            }
            pump();
            if (m_pipe) checkTimers();
            if (m_pipe && !m_pipe->flush()) browserLost("the browser stopped");
        }
        m_pipe.reset();
        m_browser.reset();
        m_pid = -1;
    }

    bool waitForWake() {
        pollfd fd{m_wake[0], POLLIN, 0};
        ::poll(&fd, 1, 1000);
        char buffer[64];
        while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
        }
        return !stopping();
    }

    RenderOptions m_options;
    std::function<void(RenderResult)> m_onResult;
    std::string m_program;
    std::promise<std::string> m_started;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};

    std::mutex m_mutex;
    bool m_stop = false;
    std::deque<Job> m_incoming;

    // The loop's own.
    std::unique_ptr<BrowserProcess> m_browser;
    std::unique_ptr<DevToolsPipe> m_pipe;
    std::vector<std::unique_ptr<Tab>> m_tabs;
    std::unordered_map<std::string, Tab*> m_sessions;
    std::deque<Job> m_jobs;
    std::atomic<int> m_pid{-1};
    bool m_answered = false;
    bool m_finishedSinceStart = false;
    bool m_restarted = false;
    bool m_dead = false;
    std::string m_deadReason;
};

Renderer::Renderer(RenderOptions options, std::function<void(RenderResult)> onResult)
    : m_loop(std::make_unique<Loop>(std::move(options), std::move(onResult))) {}
Renderer::~Renderer() = default;
std::string Renderer::start() { return m_loop->start(); }
void Renderer::submit(RenderRequest request) { m_loop->submit(std::move(request)); }
int Renderer::browserPid() const { return m_loop->browserPid(); }
