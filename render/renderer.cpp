#include "render/renderer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "render/browser.h"
#include "render/browser_tab.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The one reply the pass itself waits for: the browser's first answer.
constexpr int kDiscovered = 1;

// An empty text means success, so an error object without a message still has to give some text.
std::string errorText(const Json& reply) {
    if (auto e = reply.find("error"); e != reply.end() && e->is_object())
        return e->value("message", std::string("protocol error"));
    return {};
}

}  // namespace

// The pass that feeds the tabs: takes requests from any thread, hands them to Ready tabs, passes the
// browser's replies and events to the tab they are for, and restarts or gives up the browser.
class Renderer::Loop final : public TabOwner {
public:
    Loop(RenderOptions options, std::function<void(RenderResult)> onResult)
        : m_options(std::move(options)), m_onResult(std::move(onResult)) {
        // At least one tab: checkTimes() asks whether all tabs are Dead, which holds for an empty
        // list, and then reads the first one.
        m_options.tabs = std::max(1, m_options.tabs);
        // Non-blocking at both ends: a wake() on a full pipe returns at once, and the draining
        // read in waitForWake() ends when the pipe is empty.
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    }
    ~Loop() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        // The flag is set before the byte is written, and the thread is joined before the pipe is
        // closed, since the loop may still be polling it.
        wake();
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_wake)
            if (fd >= 0) ::close(fd);
    }

    // False when it was begun before.
    bool begin(std::function<void(const std::string&)> started) {
        // The thread stays joinable until the destructor joins it, so a second call is refused and
        // its callback dropped.
        if (m_thread.joinable()) return false;
        m_onStarted = std::move(started);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // May be called from the result callback too: the loop does not hold m_mutex while it delivers
    // results.
    void submit(RenderRequest request) {
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back(RenderJob{std::move(request)});
        }
        wake();
    }

    int browserPid() const { return m_pid.load(); }

    // ---- what the tabs ask of their owner ----

    void send(const BrowserTab& tab, TabStep step, const char* method, Json params, bool toPage) override {
        // The slot, epoch and step travel with the command and come back to onReply(); a command
        // sent with TabStep::None asks for no reply.
        std::optional<ReplyTo> to;
        if (step != TabStep::None) to = ReplyTo{tab.slot(), tab.epoch(), static_cast<int>(step)};
        m_browser->pipe().send(method, std::move(params), toPage ? tab.sessionId() : std::string(), to);
    }

    void pageDone(RenderResult result) override {
        // Pages that gave HTML show that this browser works, which earns it another restart in
        // browserLost().
        if (result.end == RenderEnd::Settled || result.end == RenderEnd::Limit) m_pagesSinceStart = true;
        m_onResult(std::move(result));
    }

    void pageBack(RenderJob job, const std::string& why) override {
        // A job that arrives with 0 attempts goes to 1 and back to the front of the queue; one
        // that arrives with 1 goes to 2 and fails.
        if (++job.attempts < 2)
            m_jobs.push_front(std::move(job));
        else
            failJob(job, why);
    }

private:
    void wake() {
        const char byte = 1;
        if (m_wake[1] < 0) return;
        // The result can be ignored: a write fails on a full pipe, and then enough bytes are
        // waiting to wake the loop anyway.
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }

    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    // ---- the browser ----

    bool step(int timeoutMs) {
        return m_browser->step(
            m_wake[0], timeoutMs, [this](const ReplyTo& to, const Json& reply) { onReply(to, reply); },
            [this](const Json& event) { onEvent(event); });
    }

    // Starts the browser and waits (within its limit) for its first answer; the reason when it fails.
    std::string launch() {
        const std::string program = findBrowser(m_options.browser);
        if (program.empty())
            return m_options.browser.empty() ? std::string("no headless browser found: ") + kBrowserInstallHint
                                             : "the browser \"" + m_options.browser + "\" is not an executable program";
        if (m_wake[0] < 0) return "cannot make a pipe";
        // A browser that ends before its first answer (seen when many start at once on a busy machine)
        // is started once more; one that stays silent is not.
        std::string error;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Start start = launchOnce(program, error);
            if (start == Start::Answered) return {};
            if (start != Start::EndedAtOnce) break;
        }
        return error;
    }

    enum class Start { Answered, EndedAtOnce, Failed };

    Start launchOnce(const std::string& program, std::string& error) {
        m_browser = Browser::launch(program, error);
        if (!m_browser) return Start::Failed;
        m_pid = m_browser->pid();
        m_answered = false;
        m_pagesSinceStart = false;
        m_browser->pipe().send("Target.setDiscoverTargets", {{"discover", true}}, {}, ReplyTo{-1, 0, kDiscovered});
        const auto giveUp = Clock::now() + milliseconds(m_options.startMs);
        bool ended = false;
        while (!m_answered && Clock::now() < giveUp && !stopping())
            if (!step(200)) {
                ended = true;
                break;
            }
        if (m_answered) return Start::Answered;
        endBrowser();
        error = "the browser " + program + " did not answer on its DevTools pipe";
        return ended && !stopping() ? Start::EndedAtOnce : Start::Failed;
    }

    void endBrowser() {
        // Tabs go first, because send() uses m_browser without a check and no tab may outlive it.
        m_tabs.clear();
        m_browser.reset();
        m_pid = -1;
    }

    void openTabs() {
        const auto now = Clock::now();
        for (int i = 0; i < m_options.tabs; ++i) {
            // The slot given here must equal the index in m_tabs, as onReply() looks the tab up by
            // it. The tab is in the list before open() sends anything.
            m_tabs.push_back(std::make_unique<BrowserTab>(i, *this, m_options));
            m_tabs.back()->open(now);
        }
    }

    // The pages the browser held are tried once more in a new one. It is restarted once, and again only
    // when the one before rendered pages, so that a browser that cannot work does not restart for ever.
    void browserLost(const std::string& why) {
        // The jobs are taken out before endBrowser() destroys the tabs that hold them.
        std::deque<RenderJob> again;
        for (auto& tab : m_tabs)
            if (std::optional<RenderJob> job = tab->takeJob()) {
                if (++job->attempts < 2)
                    again.push_back(std::move(*job));
                else
                    failJob(*job, why);
            }
        endBrowser();
        // Pushing to the front in reverse keeps their order: A and B taken from slots 0 and 1 end
        // up as A, B ahead of the pages that were waiting.
        for (auto it = again.rbegin(); it != again.rend(); ++it) m_jobs.push_front(std::move(*it));
        std::string error;
        // m_restarted is not cleared again. The first loss always gets a restart; a second one
        // gets it if the new browser delivered a page, else the loop gives up.
        if (m_pagesSinceStart || !m_restarted) {
            m_restarted = true;
            error = launch();
            if (error.empty()) return openTabs();
        }
        // Kept for later requests as well, which run() fails with the same reason.
        m_deadReason = error.empty() ? why : why + "; restarting it: " + error;
        failAll();
    }

    void failJob(const RenderJob& job, const std::string& why) {
        RenderResult result;
        result.id = job.request.id;
        result.end = RenderEnd::Failed;
        result.error = why;
        m_onResult(std::move(result));
    }

    void failAll() {
        // This ends even when the callback submits more, since new requests go to m_incoming and
        // not to this queue.
        while (!m_jobs.empty()) {
            RenderJob job = std::move(m_jobs.front());
            m_jobs.pop_front();
            failJob(job, m_deadReason);
        }
    }

    // ---- the pipe ----

    void onReply(const ReplyTo& to, const Json& reply) {
        if (to.tab < 0) {
            if (to.step == kDiscovered) m_answered = errorText(reply).empty();
            return;
        }
        // A reply meant for an earlier epoch of the tab is stale: one asked for in epoch 3 is
        // dropped when the tab is at 4.
        if (to.tab >= static_cast<int>(m_tabs.size()) || m_tabs[to.tab]->epoch() != to.epoch) return;
        m_tabs[to.tab]->onReply(static_cast<TabStep>(to.step), reply, Clock::now());
    }

    BrowserTab* tabWithSession(const std::string& sessionId) {
        for (auto& tab : m_tabs)
            if (!sessionId.empty() && tab->sessionId() == sessionId) return tab.get();
        return nullptr;
    }

    void onEvent(const Json& event) {
        const std::string method = event.value("method", "");
        const Json params = event.value("params", Json::object());
        const auto now = Clock::now();
        if (!event.contains("sessionId")) return onBrowserEvent(method, params, now);
        BrowserTab* tab = tabWithSession(event.value("sessionId", ""));
        if (!tab) return;
        if (method == "Fetch.requestPaused") {
            // A paused request is held until it is answered, so each one that arrives here is
            // refused explicitly.
            m_browser->pipe().send("Fetch.failRequest",
                                   {{"requestId", params.value("requestId", "")}, {"errorReason", "BlockedByClient"}},
                                   tab->sessionId());
        } else if (method == "Page.javascriptDialogOpening") {
            // "Leave this page?" is answered yes, or the next page could not load in this tab.
            m_browser->pipe().send("Page.handleJavaScriptDialog",
                                   {{"accept", params.value("type", "") == "beforeunload"}}, tab->sessionId());
        } else if (method == "Inspector.targetCrashed") {
            tab->onCrash(now);
        } else {
            tab->onEvent(method, params, now);
        }
    }

    void onBrowserEvent(const std::string& method, const Json& params, Clock::time_point now) {
        // launch() turns on target discovery while m_tabs is still empty, so a page reported then
        // is not one of ours and is closed. Once the tabs exist, an opener is needed to tell a
        // popup.
        if (method == "Target.targetCreated") {
            const Json info = params.value("targetInfo", Json::object());
            // A popup (our own tabs have no opener), or the page the browser opens at its start,
            // which would keep a process of its own for nothing.
            if (info.value("type", "") == "page" &&
                (m_tabs.empty() || !info.value("openerId", "").empty() || !info.value("openerFrameId", "").empty()))
                m_browser->pipe().send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
        } else if (method == "Target.targetCrashed") {
            const std::string target = params.value("targetId", "");
            for (auto& tab : m_tabs)
                if (tab->targetId() == target) return tab->onCrash(now);
        }
    }

    // ---- feeding and time ----

    void pump() {
        const auto now = Clock::now();
        // The state is read again after each load(), so a tab that is still Ready takes the next
        // job in the same pass.
        for (auto& tab : m_tabs)
            while (!m_jobs.empty() && tab->state() == BrowserTab::State::Ready) {
                RenderJob job = std::move(m_jobs.front());
                m_jobs.pop_front();
                tab->load(std::move(job), now);
            }
    }

    bool busy() const {
        if (!m_jobs.empty()) return true;
        return std::any_of(m_tabs.begin(), m_tabs.end(), [](const auto& tab) {
            return tab->state() != BrowserTab::State::Ready && tab->state() != BrowserTab::State::Dead;
        });
    }

    // Every limit that has passed; false when the browser was given up or replaced.
    bool checkTimes() {
        const auto now = Clock::now();
        // Time limits come first, as onTime() may change the states that the checks below read.
        for (auto& tab : m_tabs)
            if (tab->due() <= now) tab->onTime(now);
        if (std::all_of(m_tabs.begin(), m_tabs.end(),
                        [](const auto& tab) { return tab->state() == BrowserTab::State::Dead; })) {
            browserLost("the browser cannot keep a tab: " + m_tabs.front()->deadReason());
            return false;
        }
        // An idle browser owes no answer, so its silence is not judged. With work in hand and the
        // default 30000 ms, the probe interval is 10000 ms.
        if (!busy()) return true;
        const milliseconds silence(m_options.silenceMs);
        m_browser->probe(now, silence / 3);
        if (!m_browser->hung(now, silence)) return true;
        browserLost("the browser stopped answering");
        return false;
    }

    int nextTimeoutMs() const {
        auto next = Clock::now() + milliseconds(1000);
        for (const auto& tab : m_tabs) next = std::min(next, tab->due());
        // The cast cuts off fractions, so 1 is added: with 2.7 ms left the wait is 3 ms, not 2,
        // and the loop does not wake just before the limit. A limit already passed gives 0.
        const auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
    }

    void takeIncoming() {
        std::lock_guard lock(m_mutex);
        while (!m_incoming.empty()) {
            m_jobs.push_back(std::move(m_incoming.front()));
            m_incoming.pop_front();
        }
    }

    void run() {
        const std::string error = launch();
        if (m_onStarted) m_onStarted(error);
        // Released at once, because the callback from start() refers to a local variable of that
        // call.
        m_onStarted = nullptr;
        if (error.empty())
            openTabs();
        else
            m_deadReason = error;
        while (!stopping()) {
            if (!m_browser) {
                // Taken and failed before the wait: a request that arrives after this leaves its
                // byte in the pipe, so the poll returns at once.
                takeIncoming();
                failAll();
                waitForWake();
                continue;
            }
            const bool alive = step(nextTimeoutMs());
            // Done before the lost browser is handled, so that requests just submitted share its
            // outcome.
            takeIncoming();
            if (!alive) {
                browserLost("the browser stopped");
                continue;
            }
            pump();
            // The second pump() serves tabs that became Ready and jobs put back while the limits
            // were checked.
            if (checkTimes()) pump();
        }
        // Jobs still queued at a stop are dropped without a result.
        endBrowser();
    }

    void waitForWake() {
        pollfd fd{m_wake[0], POLLIN, 0};
        ::poll(&fd, 1, 1000);
        char buffer[64];
        // Bytes left in the pipe would make the next poll return without news.
        while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
        }
    }

    RenderOptions m_options;
    std::function<void(RenderResult)> m_onResult;
    std::function<void(const std::string&)> m_onStarted;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};

    // Guards m_stop and m_incoming, which other threads write.
    std::mutex m_mutex;
    bool m_stop = false;
    std::deque<RenderJob> m_incoming;

    // The loop's own.
    std::unique_ptr<Browser> m_browser;  // null once given up
    std::vector<std::unique_ptr<BrowserTab>> m_tabs;
    std::deque<RenderJob> m_jobs;
    // Atomic because browserPid() reads it from the caller's thread.
    std::atomic<int> m_pid{-1};
    bool m_answered = false;
    bool m_pagesSinceStart = false;
    bool m_restarted = false;
    std::string m_deadReason;
};

Renderer::Renderer(RenderOptions options, std::function<void(RenderResult)> onResult)
    : m_loop(std::make_unique<Loop>(std::move(options), std::move(onResult))) {}
// Defined here, where Loop is a complete type, as destroying the unique_ptr needs.
Renderer::~Renderer() = default;

void Renderer::begin(std::function<void(const std::string&)> started) { m_loop->begin(std::move(started)); }

std::string Renderer::start() {
    std::promise<std::string> answer;
    std::future<std::string> answered = answer.get_future();
    // When the renderer was begun before, this returns an empty text without waiting, whatever
    // became of that first start.
    if (!m_loop->begin([&answer](const std::string& error) { answer.set_value(error); })) return {};
    return answered.get();
}

void Renderer::submit(RenderRequest request) { m_loop->submit(std::move(request)); }
int Renderer::browserPid() const { return m_loop->browserPid(); }
