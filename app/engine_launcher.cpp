#include "app/engine_launcher.h"

#include <new>

#include "evidence/evidence.h"
#include "run/result_channel.h"
#include "run/verdict.h"

EngineLauncher::EngineLauncher(EngineOptions options)
    : m_engine(std::make_unique<CheckEngine>(std::move(options), [this](CheckOutcome o) { deliver(std::move(o)); })) {}

EngineLauncher::~EngineLauncher() { m_engine.reset(); }

bool EngineLauncher::launch(std::unique_ptr<CheckJob> job) {
    CheckRequest request{0,           job->partnerUrl, job->ownUrl,  job->wantEvidence,
                         job->judge,  job->ownSite,    job->alsoOwn, job->anchors};
    request.robots = job->robots;
    {
        std::lock_guard lock(m_mutex);
        request.id = m_nextId++;
        m_jobs.emplace(request.id, std::move(job));
    }
    m_engine->submit(std::move(request));
    return true;
}

void EngineLauncher::deliver(CheckOutcome outcome) {
    std::unique_ptr<CheckJob> job;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_jobs.find(outcome.id);
        if (found == m_jobs.end()) return;
        job = std::move(found->second);
        m_jobs.erase(found);
    }
    // Without a record asked for, the run still learns why the check ended (a host asking to slow
    // down is held back): evidence of the outcome alone.
    if (!outcome.evidence && outcome.outcome.kind != OutcomeKind::None) {
        outcome.evidence.emplace();
        outcome.evidence->outcome = outcome.outcome;
    }
    // Handed over as a checker process's record would read back, without the text in between.
    std::shared_ptr<const Evidence> evidence;
    try {
        if (outcome.evidence) evidence = std::make_shared<const Evidence>(asReadBack(std::move(*outcome.evidence)));
    } catch (const std::bad_alloc&) {
        // The result goes without its evidence.
    }
    const VerdictMessage result = mapVerdict(outcome.verdict);
    if (job->channel) job->channel->post(result.message, result.wParam, job->row, job->rowId, std::move(evidence));
}
