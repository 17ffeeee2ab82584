/*
 * Sends list rows through a headless browser and turns each rendered page into a verdict on its
 * row. add() records a job and submits a request; the renderer's callbacks only post events, which
 * event() takes up on this object's thread and passes to apply(). A serial number ties each event
 * to the browser that sent it, so ending a browser voids what it still has queued. The job map
 * decides when the pass is over: once it is empty, drained() stops the deadline and starts the
 * idle timer. stop() empties the map by failing each job through apply(), browserUnavailable()
 * without judging anything.
 */
#include "app/render_pass.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "corelib/normalize.h"
#include "corelib/url.h"
#include "evidence/evidence.h"
#include "evidence/outcome.h"
#include "run/dispatch.h"
#include "run/verdict.h"

namespace {

using std::chrono::milliseconds;

const QEvent::Type kRenderedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kStartedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// What the renderer's thread posts: a page's result, or whether the browser could be started.
struct RendererEvent : QEvent {
    RendererEvent(QEvent::Type type, unsigned serial) : QEvent(type), serial(serial) {}
    unsigned serial;
    RenderResult result;
    std::string error;
};

// A row whose page the raw check read; only such a page can be read again in the browser.
bool pageRead(const UrlRow& row) { return row.evidence && pageWasRead(row.evidence->outcome); }

}  // namespace

bool wantsRender(RenderMode mode, const UrlRow& row) {
    if (mode == RenderMode::Never || row.pending() || row.result == TEXT_RUNNING || !pageRead(row)) return false;
    return mode == RenderMode::Always || row.result == TEXT_NOT_FOUND;
}

RenderPass::Limits RenderPass::limitsFor(const RenderOptions& o) {
    // A page may be tried twice, and each try run into every limit of a tab.
    const int perTry = o.limitMs + o.captureMs + 2 * o.tabStepMs;
    // Tabs work side by side, so a page adds only its share: with perTry 14000 and 4 tabs, 2 *
    // 14000 / 4 = 7000 ms. The max() keeps a tab count of 0 from dividing by zero.
    return {milliseconds(2 * o.startMs + o.silenceMs + 30000), milliseconds(2 * perTry / std::max(1, o.tabs)),
            milliseconds(30000)};
}

RenderPass::RenderPass(UrlList& list, RenderOptions options, std::function<void(int row)> rowWritten)
    : m_list(list), m_rowWritten(std::move(rowWritten)), m_options(std::move(options)) {
    // Reads m_options, since the parameter has already been moved from.
    limits = limitsFor(m_options);
    m_deadline.setSingleShot(true);
    m_idle.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { stop("the browser did not render the page in time"); });
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_jobs.empty()) endBrowser();
    });
}

// The renderer's thread posts to this object: it stops before the object goes.
RenderPass::~RenderPass() { m_renderer.reset(); }

void RenderPass::startBrowser() {
    const unsigned serial = ++m_serial;
    // The serial is captured by value, so an event keeps the number of its own browser after
    // m_serial has moved on. postEvent() takes ownership of the event.
    m_renderer = std::make_unique<Renderer>(m_options, [this, serial](RenderResult result) {
        auto* e = new RendererEvent(kRenderedEvent, serial);
        e->result = std::move(result);
        QCoreApplication::postEvent(this, e);
    });
    m_renderer->begin([this, serial](const std::string& error) {
        auto* e = new RendererEvent(kStartedEvent, serial);
        e->error = error;
        QCoreApplication::postEvent(this, e);
    });
}

void RenderPass::endBrowser() {
    m_renderer.reset();
    ++m_serial;
}

bool RenderPass::add(int row) {
    if (!m_unavailable.empty() || row < 0 || row >= m_list.size()) return false;
    const UrlRow& r = m_list.rows[row];
    // A row already waiting counts as accepted: it is not submitted twice and does not move the
    // deadline.
    if (m_jobs.count(r.id)) return true;
    if (!m_renderer) startBrowser();
    m_idle.stop();
    m_jobs[r.id] = Job{row, NormalizeUrl(r.own)};
    m_renderer->submit(RenderRequest{r.id, requestUrlOf(r.partner)});
    // Each page moves the pass's own limit on.
    const auto left = m_deadline.isActive() ? milliseconds(m_deadline.remainingTime()) : milliseconds(0);
    // With first 60000 and perPage 7000, the first page sets 67000 ms; a second one added with
    // 50000 left sets 67000 again, since the base never falls below first.
    m_deadline.start(std::max(left, limits.first) + limits.perPage);
    return true;
}

void RenderPass::stop(const std::string& why) {
    endBrowser();
    m_deadline.stop();
    std::vector<std::uint64_t> ids;
    for (const auto& job : m_jobs) ids.push_back(job.first);
    // Walks a copy of the ids because apply() erases from m_jobs.
    for (std::uint64_t id : ids) {
        RenderResult result;
        result.id = id;
        result.end = RenderEnd::Failed;
        result.error = why;
        apply(result);
    }
    if (!ids.empty()) drained();
}

bool RenderPass::event(QEvent* e) {
    if (e->type() != kRenderedEvent && e->type() != kStartedEvent) return QObject::event(e);
    const auto* posted = static_cast<RendererEvent*>(e);
    if (posted->serial != m_serial) return true;
    if (e->type() == kStartedEvent) {
        if (!posted->error.empty()) browserUnavailable(posted->error);
        return true;
    }
    if (apply(posted->result) && m_jobs.empty()) drained();
    return true;
}

void RenderPass::drained() {
    m_deadline.stop();
    if (m_renderer) m_idle.start(limits.idleStop);
    if (onDrained) onDrained();
}

void RenderPass::browserUnavailable(const std::string& why) {
    m_unavailable = why;
    endBrowser();
    m_deadline.stop();
    // Nothing was rendered: the rows stand as the raw check left them.
    auto jobs = std::move(m_jobs);
    // Emptied before the callbacks run, so pending() already reads 0 in them.
    m_jobs.clear();
    for (const auto& [id, job] : jobs) {
        ++m_unrendered;
        const int index = m_list.indexOf(id, job.hint);
        if (index >= 0 && m_rowWritten) m_rowWritten(index);
    }
    if (onUnavailable) onUnavailable(why);
    drained();
}

bool RenderPass::apply(const RenderResult& result) {
    auto job = m_jobs.find(result.id);
    if (job == m_jobs.end()) return false;
    const Job taken = std::move(job->second);
    m_jobs.erase(job);
    const int index = m_list.indexOf(result.id, taken.hint);
    // The row was removed meanwhile: no counter moves, but true still lets event() notice that the
    // last job is gone.
    if (index < 0) return true;
    UrlRow& row = m_list.rows[index];
    RenderedJudgement judgement = judgeRendered(result, taken.ownUrl, row.evidence.get(), row.own, judging);
    if (judgement.judged) {
        const VerdictMessage message = mapVerdict(judgement.verdict);
        applyResult(m_list, index, result.id, resultText(message.message, message.wParam));
        m_scriptOnly += judgement.evidence.scriptOnly;
        ++m_rendered;
    } else {
        ++m_unrendered;
    }
    // Replaced only now, as judgeRendered() reads the old evidence through a plain pointer. This
    // happens for unjudged pages too.
    row.evidence = std::make_shared<const Evidence>(std::move(judgement.evidence));
    if (m_rowWritten) m_rowWritten(index);
    return true;
}
