// The network thread: every transfer of every check in flight is driven from here.
#include "checker/engine_loop.h"

#include <algorithm>
#include <new>

#include "checker/evidence_record.h"
#include "corelib/checker_protocol.h"

namespace {

// The longest the loop sleeps with nothing due: the multi handle wakes it for anything sooner.
constexpr int IDLE_POLL_MS = 1000;

}  // namespace

void CheckEngine::Loop::run() {
    while (!m_stopping) {
        dropAbandoned();
        bool busy = takeSubmitted();
        busy = startDueRetries() || busy;
        if (m_bodiesFreed.exchange(false)) resumeWaiting();
        busy = admitDownloads() || busy;
        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        busy = readFinished() || busy;
        // New transfers and finished ones want another round at once; otherwise wait for sockets,
        // the library's timers, our retry timers or a wake-up.
        if (!busy) curl_multi_poll(m_multi.get(), nullptr, 0, pollTimeoutMs(), nullptr);
    }
    dropAll();
}

int CheckEngine::Loop::pollTimeoutMs() const {
    if (m_retries.empty()) return IDLE_POLL_MS;
    const auto due = std::chrono::ceil<std::chrono::milliseconds>(m_retries.begin()->first - Clock::now());
    return static_cast<int>(std::clamp<long long>(due.count(), 0, IDLE_POLL_MS));
}

bool CheckEngine::Loop::takeSubmitted() {
    std::vector<std::pair<CheckRequest, std::uint64_t>> taken;
    {
        std::lock_guard lock(m_inboxMutex);
        taken.swap(m_inbox);
    }
    for (auto& [request, epoch] : taken) {
        const std::uint64_t id = request.id;
        try {
            start(std::move(request), epoch);
        } catch (const std::bad_alloc&) {
            deliver({id, VERDICT_NOT_FOUND, {}}, epoch);
        }
    }
    return !taken.empty();
}

void CheckEngine::Loop::start(CheckRequest request, std::uint64_t epoch) {
    // An empty own URL would be found at position 0 of every page.
    if (request.partnerUrl.empty() || request.ownUrl.empty()) {
        deliver({request.id, VERDICT_NO_ARGUMENT, {}}, epoch);
        return;
    }
    auto owned = std::make_unique<EngineCheck>(std::move(request), ++m_serial, epoch, m_options.limits, m_budget,
                                               m_options.userAgent);
    EngineCheck& run = *owned;
    m_runs.emplace(&run, std::move(owned));
    try {
        if (const std::optional<int> verdict = run.prepare()) {
            run.result().verdict = *verdict;
            complete(run);
            return;
        }
        launch(run, Mode::Probe);
    } catch (const std::bad_alloc&) {
        fail(run);
    }
}

void CheckEngine::Loop::fail(EngineCheck& run) {
    // Only memory can run out here; the verdict stays what a page that cannot be held gives, and the
    // outcome says the check itself failed.
    run.result().verdict = VERDICT_NOT_FOUND;
    run.result().outcome = {OutcomeKind::Error};
    deliverAlone(run);
}

void CheckEngine::Loop::launch(EngineCheck& run, Mode mode) {
    if (run.aim(mode) && curl_multi_add_handle(m_multi.get(), run.easy()) == CURLM_OK) return;
    run.result().verdict = mode == Mode::Probe ? VERDICT_NO_SESSION : VERDICT_NOT_FOUND;
    run.result().outcome = {OutcomeKind::Error};
    complete(run);
}

bool CheckEngine::Loop::readFinished() {
    bool any = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        EngineCheck* run = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &run);
        curl_multi_remove_handle(m_multi.get(), easy);
        if (!run) continue;
        try {
            advance(*run, run->finished(code));
        } catch (const std::bad_alloc&) {
            fail(*run);
        }
        any = true;
    }
    return any;
}

void CheckEngine::Loop::advance(EngineCheck& run, EngineCheck::Next next) {
    switch (next) {
        case EngineCheck::Next::Retry:
            m_retries.emplace(Clock::now() + run.retryDelay().value_or(m_options.limits.connectRetryDelay), &run);
            ++m_connectRetries;
            break;
        case EngineCheck::Next::Download:
            m_waitingDownloads.push_back(&run);
            break;
        case EngineCheck::Next::Done:
            complete(run);
            break;
    }
}

bool CheckEngine::Loop::startDueRetries() {
    bool any = false;
    while (!m_retries.empty() && m_retries.begin()->first <= Clock::now()) {
        EngineCheck& run = *m_retries.begin()->second;
        m_retries.erase(m_retries.begin());
        launch(run, run.transfer().mode);
        any = true;
    }
    return any;
}

bool CheckEngine::Loop::admitDownloads() {
    bool any = false;
    while (!m_waitingDownloads.empty() && m_budget.admits()) {
        EngineCheck& run = *m_waitingDownloads.front();
        m_waitingDownloads.pop_front();
        launch(run, Mode::Download);
        any = true;
    }
    return any;
}

void CheckEngine::Loop::resumeWaiting() {
    for (auto& [run, owned] : m_runs) {
        if (!run->transfer().waitingForBudget) continue;
        run->transfer().waitingForBudget = false;
        curl_easy_pause(run->easy(), CURLPAUSE_CONT);  // may pause again at once
    }
}

void CheckEngine::Loop::complete(EngineCheck& run) {
    if (run.request().wantEvidence && run.result().verdict != VERDICT_NO_SESSION) {
        try {
            postRecord(run);
            return;
        } catch (const std::bad_alloc&) {
            // No memory for the record: the verdict goes out alone.
        }
    }
    deliverAlone(run);
}

void CheckEngine::Loop::deliverAlone(EngineCheck& run) {
    // The body's bytes are free before the receiver hears of the outcome.
    CheckOutcome outcome{run.request().id, run.result().verdict, {}, run.result().outcome};
    // Even without its page, a check the caller wanted a record of says why it ended.
    if (run.request().wantEvidence && run.result().verdict != VERDICT_NO_SESSION)
        outcome.evidence = outcomeRecord(run.result(), run.elapsedMs());
    const std::uint64_t epoch = run.epoch();
    forget(run);
    deliver(outcome, epoch);
}

void CheckEngine::Loop::postRecord(EngineCheck& run) {
    auto job = std::make_shared<RecordJob>(
        RecordJob{run.request(), std::move(run.result()), std::move(run.body()), run.elapsedMs(), run.epoch()});
    m_pool.post([this, job] { recordAndDeliver(*job); });
    forget(run);
}

void CheckEngine::Loop::recordAndDeliver(RecordJob& job) {
    if (job.epoch != m_epoch) return;
    CheckOutcome outcome{job.request.id, job.result.verdict, {}, job.result.outcome};
    // The record rides beside the verdict: failing to build it loses the record, never the verdict.
    try {
        job.result.download.body = std::move(job.body.bytes());
        outcome.evidence =
            evidenceRecord(job.request.partnerUrl, job.request.ownUrl, std::move(job.result), job.elapsedMs);
    } catch (...) {
        outcome.evidence.clear();
    }
    job.result = SiteCheck{};
    job.body.clear();
    deliver(std::move(outcome), job.epoch);
}

void CheckEngine::Loop::forget(EngineCheck& run) {
    curl_multi_remove_handle(m_multi.get(), run.easy());
    std::erase_if(m_retries, [&](const auto& entry) { return entry.second == &run; });
    std::erase(m_waitingDownloads, &run);
    m_runs.erase(&run);
}

void CheckEngine::Loop::dropAbandoned() {
    const std::uint64_t epoch = m_epoch;
    if (epoch == m_seenEpoch) return;
    m_seenEpoch = epoch;
    std::vector<EngineCheck*> dropped;
    for (auto& [run, owned] : m_runs)
        if (run->epoch() != epoch) dropped.push_back(run);
    for (EngineCheck* run : dropped) forget(*run);
}

void CheckEngine::Loop::dropAll() {
    while (!m_runs.empty()) forget(*m_runs.begin()->first);
}
