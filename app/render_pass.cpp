#include "app/render_pass.h"

#include <QCoreApplication>
#include <QEvent>

#include "checker/host.h"
#include "evidence/evidence.h"
#include "corelib/normalize.h"
#include "run/dispatch.h"
#include "run/verdict.h"

namespace {

const QEvent::Type kRenderedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct RenderedEvent : QEvent {
    explicit RenderedEvent(RenderResult r) : QEvent(kRenderedEvent), result(std::move(r)) {}
    RenderResult result;
};

bool pageRead(const UrlRow& row) {
    const Evidence* e = row.evidence.get();
    if (e && e->outcome.kind != OutcomeKind::None) return pageWasRead(e->outcome);
    // Records without an outcome: a parsed 200 page was read.
    if (e) return e->parsed && e->finalStatus == 200;
    return row.result == TEXT_OK || row.result == TEXT_NOFOLLOW;
}

}  // namespace

bool wantsRender(RenderMode mode, const UrlRow& row) {
    if (mode == RenderMode::Never || row.pending() || row.result == TEXT_RUNNING || !pageRead(row)) return false;
    return mode == RenderMode::Always || row.result == TEXT_NOT_FOUND;
}

RenderPass::RenderPass(UrlList& list, RenderOptions options, std::function<void(int row)> rowWritten)
    : m_list(list), m_rowWritten(std::move(rowWritten)), m_options(std::move(options)) {}

// The renderer's thread posts to this object: it stops before the object goes.
RenderPass::~RenderPass() { m_renderer.reset(); }

std::string RenderPass::start() {
    if (m_started) return {};
    m_renderer = std::make_unique<Renderer>(m_options, [this](RenderResult result) {
        QCoreApplication::postEvent(this, new RenderedEvent(std::move(result)));
    });
    std::string error = m_renderer->start();
    if (!error.empty()) {
        m_renderer.reset();
        return error;
    }
    m_started = true;
    return {};
}

bool RenderPass::add(int row) {
    if (!m_started || row < 0 || row >= m_list.size()) return false;
    const UrlRow& r = m_list.rows[row];
    if (m_jobs.count(r.id)) return true;
    m_jobs[r.id] = Job{row, NormalizeUrl(r.own)};
    m_renderer->submit(RenderRequest{r.id, requestUrlOf(r.partner)});
    return true;
}

bool RenderPass::event(QEvent* e) {
    if (e->type() != kRenderedEvent) return QObject::event(e);
    apply(static_cast<RenderedEvent*>(e)->result);
    if (m_jobs.empty() && onDrained) onDrained();
    return true;
}

void RenderPass::apply(const RenderResult& result) {
    auto job = m_jobs.find(result.id);
    if (job == m_jobs.end()) return;
    const Job taken = std::move(job->second);
    m_jobs.erase(job);
    const int index = m_list.indexOf(result.id, taken.hint);
    if (index < 0) return;
    UrlRow& row = m_list.rows[index];
    RenderedJudgement judgement = judgeRendered(result, taken.ownUrl, row.evidence.get());
    if (judgement.judged) {
        const VerdictMessage message = mapVerdict(judgement.verdict);
        applyResult(m_list, index, result.id, resultText(message.message, message.wParam));
        m_scriptOnly += judgement.evidence.scriptOnly;
    }
    row.evidence = std::make_shared<const Evidence>(std::move(judgement.evidence));
    if (m_rowWritten) m_rowWritten(index);
}
