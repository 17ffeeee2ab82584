#include "run/check_run.h"

#include "run/CCheckThread.h"
#include "run/active_checks.h"
#include "run/dispatch.h"

CheckRun::CheckRun(UrlList& list, std::shared_ptr<ResultChannel> channel, RunHooks hooks)
    : m_list(list), m_channel(std::move(channel)), m_hooks(std::move(hooks)), m_launch(&CCheckThread::start) {}

int CheckRun::inFlight() const { return activeChecks().load(); }

int CheckRun::dispatch(int freeSlots) {
    int handed = 0;
    std::size_t from = m_firstPending;
    const unsigned generation = m_generation;
    const int pending = dispatchTick(
        m_list, freeSlots,
        [&](int row, std::uint64_t id, const std::string& partner, const std::string& own) {
            ++handed;
            if (m_hooks.rowDispatched) m_hooks.rowDispatched(row);
            start(row, id, partner, own);
        },
        &from);
    if (generation == m_generation) m_firstPending = from;
    m_moreToDispatch = pending > handed;
    return pending;
}

void CheckRun::start(int row, std::uint64_t rowId, const std::string& partner, const std::string& own) {
    auto job = makeCheckJob(m_channel, row, rowId, partner, own, m_checker.checkerPath);
    job->pauseMs = m_checker.pauseMs;
    job->wantEvidence = m_checker.wantEvidence;
    if (!m_launch(std::move(job))) {
        if (m_hooks.startFailed) m_hooks.startFailed();
        return;
    }
    const int now = ++activeChecks();
    if (m_hooks.inFlightChanged) m_hooks.inFlightChanged(now);
}

int CheckRun::apply(int message, int reason, int row, std::uint64_t rowId, const std::string& evidence) {
    const int written = applyCheckResult(m_list, row, rowId, message, reason, evidence);
    if (written >= 0) {
        ++m_resultsWritten;
        if (m_hooks.resultWritten) m_hooks.resultWritten(written);
    }
    const int now = --activeChecks();
    if (m_hooks.inFlightChanged) m_hooks.inFlightChanged(now);
    return written;
}
