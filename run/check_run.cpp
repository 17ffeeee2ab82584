/*
 * Hands pending rows to checker threads and writes their results back into the list. dispatch()
 * fills the free slots, start() builds the job and enters its host at the gate, and apply() undoes
 * that entry when the result arrives. Each successful start raises the shared counter and has to
 * be matched by one apply(), which lowers it.
 */
#include "run/check_run.h"

#include "run/CCheckThread.h"
#include "run/active_checks.h"
#include "run/dispatch.h"
#include "evidence/evidence.h"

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
        &from, m_gate.limiting() ? [this](const UrlRow& row) { return m_gate.admits(HostGate::hostOf(row.partner)); }
                                 : std::function<bool(const UrlRow&)>());
    // A hook may change m_generation during the tick; the position found is then out of date and
    // must not overwrite m_firstPending.
    if (generation == m_generation) m_firstPending = from;
    // With 10 pending and 4 handed out, more remain. Rows whose start failed count as handed too.
    m_moreToDispatch = pending > handed;
    return pending;
}

void CheckRun::start(int row, std::uint64_t rowId, const std::string& partner, const std::string& own) {
    auto job = makeCheckJob(m_channel, row, rowId, partner, own, m_checker.checkerPath);
    job->pauseMs = m_checker.pauseMs;
    job->wantEvidence = m_checker.wantEvidence;
    job->userAgent = m_checker.userAgent;
    job->judge = m_checker.judge;
    job->alsoOwn = m_checker.alsoOwn;
    job->anchors = m_checker.anchors;
    job->robots = m_checker.robots;
    if (row >= 0 && static_cast<std::size_t>(row) < m_list.rows.size()) job->ownSite = m_list.rows[row].own;
    // A failed start takes no gate ticket and leaves the counter alone, so no apply() may follow
    // it.
    if (!m_launch(std::move(job))) {
        if (m_hooks.startFailed) m_hooks.startFailed();
        return;
    }
    std::string host = HostGate::hostOf(partner);
    const HostGate::Ticket ticket = m_gate.started(host);
    m_hostOf[rowId] = {std::move(host), ticket};
    const int now = ++activeChecks();
    if (m_hooks.inFlightChanged) m_hooks.inFlightChanged(now);
}

int CheckRun::apply(int message, int reason, int row, std::uint64_t rowId, std::shared_ptr<const Evidence> evidence) {
    const int written = applyCheckResult(m_list, row, rowId, message, reason, std::move(evidence));
    if (const auto host = m_hostOf.find(rowId); host != m_hostOf.end()) {
        // The row is read at the index written, which can differ from the one at dispatch. Without
        // a written row or a record, the gate gets a default Outcome.
        const Evidence* record = written >= 0 ? m_list.rows[written].evidence.get() : nullptr;
        m_gate.finished(host->second.first, host->second.second, record ? record->outcome : Outcome{});
        m_hostOf.erase(host);
    }
    if (written >= 0) {
        ++m_resultsWritten;
        if (m_hooks.resultWritten) m_hooks.resultWritten(written);
    }
    // Lowered even when no row was written, since the check is over either way.
    const int now = --activeChecks();
    if (m_hooks.inFlightChanged) m_hooks.inFlightChanged(now);
    return written;
}
