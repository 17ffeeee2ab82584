// The network thread: every transfer of every check in flight is driven from here.
#include "checker/engine_loop.h"

#include <netdb.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "checker/evidence_record.h"
#include "corelib/checker_protocol.h"
#include "corelib/url.h"

namespace {

// The loop this thread runs, if any: a submission from within onOutcome needs no wake-up.
thread_local const CheckEngine::Loop* t_loop = nullptr;

// As many as a busy run ends between two of its submissions; at most this many are kept idle.
constexpr std::size_t kSpareHandles = 256;

// A page this small costs less to read where it arrived (tens of microseconds) than to hand to a
// pool thread, wake it, and have it wake the receiver.
constexpr std::size_t kInlineRecordBytes = 16 * 1024;

}  // namespace

bool CheckEngine::Loop::onNetworkThread() const { return t_loop == this; }

void CheckEngine::Loop::run() {
    t_loop = this;
    while (!m_stopping) {
        try {
            turn();
        } catch (const std::bad_alloc&) {
            // Each step below ends the check it could not carry; what is left goes on next round.
        }
    }
    dropAll();
}

// One round: the sockets, timers and wake-ups that are due, then whatever they made ready. Every
// step costs what is due, not what is in flight.
void CheckEngine::Loop::turn() {
    if (m_driver.round(nextDue())) {
        dropAbandoned();
        takeLookups();
    }
    readNotices();
    expireDeadlines();
    startDueRetries();
    readFinished();
    flushOutbox();
    takeSubmitted();
    // Transfers pause only inside the round and while resuming: every pause is on the list by now.
    const std::uint64_t releases = m_budget.releases();
    resumeWaiting();
    admitDownloads();
    listenForReleases(releases);
    // What ended after the submissions were taken goes out now; anything it submitted starts next
    // round, which must not sleep first.
    if (flushOutbox()) {
        std::lock_guard lock(m_inboxMutex);
        if (!m_inbox.empty()) m_driver.wake();
    }
}

bool CheckEngine::Loop::flushOutbox() {
    if (m_outbox.empty()) return false;
    // The receiver may submit from within, never deliver: the outbox stays as it is meanwhile.
    m_delivering.swap(m_outbox);
    for (auto& [outcome, epoch] : m_delivering) deliverNow(std::move(outcome), epoch);
    m_delivering.clear();
    return true;
}

void CheckEngine::Loop::listenForReleases(std::uint64_t releasesSeen) {
    const bool waiting = !m_paused.empty() || !m_waitingDownloads.empty();
    m_wantsRelease = waiting;
    // A release after the look above that read the flag still down did not wake the round: this
    // one does not sleep through it.
    if (waiting && m_budget.releases() != releasesSeen) m_driver.wake();
}

CheckEngine::Loop::Clock::time_point CheckEngine::Loop::nextDue() const {
    Clock::time_point due = Clock::time_point::max();
    if (!m_retries.empty()) due = m_retries.begin()->first;
    if (!m_deadlines.empty()) due = std::min(due, m_deadlines.begin()->first);
    return due;
}

void CheckEngine::Loop::takeSubmitted() {
    // Checks delivered meanwhile may have submitted more: all of them start this round.
    for (;;) {
        std::vector<std::pair<CheckRequest, std::uint64_t>> taken;
        {
            std::lock_guard lock(m_inboxMutex);
            if (m_inbox.empty()) return;
            taken.swap(m_inbox);
        }
        for (auto& [request, epoch] : taken) {
            const std::uint64_t id = request.id;
            try {
                start(std::move(request), epoch);
            } catch (const std::bad_alloc&) {
                deliver({id, VERDICT_NOT_FOUND, {}, {OutcomeKind::Error}}, epoch);
            }
        }
    }
}

void CheckEngine::Loop::start(CheckRequest request, std::uint64_t epoch) {
    // An empty own URL would be found at position 0 of every page.
    if (request.partnerUrl.empty() || request.ownUrl.empty()) {
        deliver({request.id, VERDICT_NO_ARGUMENT, {}, {OutcomeKind::BadUrl}}, epoch);
        return;
    }
    auto owned = std::make_unique<EngineCheck>(std::move(request), ++m_serial, epoch, m_options.limits, m_budget,
                                               m_options.userAgent);
    EngineCheck& run = *owned;
    m_runs.emplace(&run, std::move(owned));
    try {
        if (const std::optional<int> verdict = run.prepare(spareHandle())) {
            run.result().verdict = *verdict;
            complete(run);
            return;
        }
        run.transfer().notices = &m_notices;
        begin(run);
    } catch (const std::bad_alloc&) {
        fail(run);
    }
}

void CheckEngine::Loop::begin(EngineCheck& run) {
    if (run.needsLookup())
        lookUp(run);
    else
        launch(run, Mode::Probe);
}

void CheckEngine::Loop::fail(EngineCheck& run) {
    // Only memory can run out here; the verdict stays what a page that cannot be held gives, and the
    // outcome says the check itself failed.
    run.result().verdict = VERDICT_NOT_FOUND;
    const bool reading = run.transfer().mode == Mode::Download;
    run.result().outcome = {reading ? OutcomeKind::TooLarge : OutcomeKind::Error, 0};
    deliverAlone(run);
}

void CheckEngine::Loop::launch(EngineCheck& run, Mode mode) {
    // The time is kept from before the request goes out: no transfer runs without it. Every attempt
    // of a check draws on the one budget.
    const Clock::time_point now = Clock::now();
    const Clock::duration left = m_options.limits.totalTimeout - run.transfer().spent(now);
    if (!schedule(run, now + std::max(left, Clock::duration::zero()))) return;
    if (run.aim(mode) && curl_multi_add_handle(m_driver.multi(), run.easy()) == CURLM_OK) return;
    run.result().verdict = mode == Mode::Probe ? VERDICT_NO_SESSION : VERDICT_NOT_FOUND;
    run.result().outcome = {OutcomeKind::Error};
    complete(run);
}

bool CheckEngine::Loop::schedule(EngineCheck& run, Clock::time_point due) {
    if (const auto found = m_deadlineOf.find(&run); found != m_deadlineOf.end()) {
        m_deadlines.erase(found->second);
        m_deadlineOf.erase(found);
    }
    try {
        const auto entry = m_deadlines.emplace(due, &run);
        try {
            m_deadlineOf.emplace(&run, entry);
        } catch (const std::bad_alloc&) {
            m_deadlines.erase(entry);
            throw;
        }
    } catch (const std::bad_alloc&) {
        // A check whose time nobody keeps could hang: it ends here instead.
        fail(run);
        return false;
    }
    return true;
}

void CheckEngine::Loop::retryLater(EngineCheck& run, Clock::time_point due) {
    try {
        m_retries.emplace(due, &run);
    } catch (const std::bad_alloc&) {
        fail(run);
    }
}

void CheckEngine::Loop::readFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_driver.multi(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        if (m_robotsFetches.contains(easy)) {
            robotsFinished(easy, code);
            continue;
        }
        EngineCheck* run = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &run);
        if (!run) {
            curl_multi_remove_handle(m_driver.multi(), easy);
            continue;
        }
        stop(*run, code);
    }
}

// Ends the transfer in flight with `code` (its own, or the engine's time-out) and moves the check on.
void CheckEngine::Loop::stop(EngineCheck& run, CURLcode code) {
    curl_multi_remove_handle(m_driver.multi(), run.easy());
    if (const auto found = m_deadlineOf.find(&run); found != m_deadlineOf.end()) {
        m_deadlines.erase(found->second);
        m_deadlineOf.erase(found);
    }
    try {
        advance(run, run.finished(code));
    } catch (const std::bad_alloc&) {
        fail(run);
    }
}

void CheckEngine::Loop::advance(EngineCheck& run, EngineCheck::Next next) {
    switch (next) {
        case EngineCheck::Next::Retry:
            m_retries.emplace(Clock::now() + run.retryDelay().value_or(m_options.limits.connectRetryDelay), &run);
            ++m_connectRetries;
            break;
        case EngineCheck::Next::Download:
            if (run.awaitsRobots())
                awaitRobots(run);
            else
                m_waitingDownloads.push_back(&run);
            break;
        case EngineCheck::Next::Lookup:
            lookUp(run);
            break;
        case EngineCheck::Next::Probe:
            launch(run, Mode::Probe);
            break;
        case EngineCheck::Next::Done:
            complete(run);
            break;
    }
}

void CheckEngine::Loop::awaitRobots(EngineCheck& run) {
    const std::string server = run.server();
    if (server.empty()) {
        m_waitingDownloads.push_back(&run);
        return;
    }
    RobotsServer& entry = m_robots[server];
    if (entry.file) {
        run.setRobots(entry.file);
        m_waitingDownloads.push_back(&run);
        return;
    }
    m_awaitingRobots.emplace(&run, server);  // first: forget() then finds it on every way out
    entry.waiting.push_back(&run);
    if (entry.fetch) return;
    // The first check of the server asks, on its addresses and within the server's connections.
    auto fetch = std::make_unique<RobotsFetch>(server, m_options.limits, m_options.userAgent);
    if (fetch->prepare(run.addresses())) {
        m_robotsFetches.emplace(fetch->easy(), server);
        if (curl_multi_add_handle(m_driver.multi(), fetch->easy()) == CURLM_OK) {
            entry.fetch = std::move(fetch);
            return;
        }
        m_robotsFetches.erase(fetch->easy());
    }
    robotsKnown(server, std::make_shared<const RobotsFile>(RobotsFile{server}));
}

void CheckEngine::Loop::robotsFinished(CURL* easy, CURLcode code) {
    const auto found = m_robotsFetches.find(easy);
    const std::string server = std::move(found->second);
    m_robotsFetches.erase(found);
    curl_multi_remove_handle(m_driver.multi(), easy);
    RobotsServer& entry = m_robots.at(server);
    std::shared_ptr<const RobotsFile> file;
    try {
        file = std::make_shared<const RobotsFile>(entry.fetch->finished(code));
    } catch (const std::bad_alloc&) {
        // The checks go on without it; a later one asks again.
    }
    entry.fetch.reset();
    robotsKnown(server, file);
}

void CheckEngine::Loop::robotsKnown(const std::string& server, const std::shared_ptr<const RobotsFile>& file) {
    RobotsServer& entry = m_robots.at(server);
    entry.file = file;
    const std::vector<EngineCheck*> waiting = std::move(entry.waiting);
    entry.waiting.clear();
    for (EngineCheck* run : waiting) {
        m_awaitingRobots.erase(run);
        run->setRobots(file);
        try {
            m_waitingDownloads.push_back(run);
        } catch (const std::bad_alloc&) {
            fail(*run);  // a download nobody would start
        }
    }
}

void CheckEngine::Loop::lookUp(EngineCheck& run) {
    // Should the answer never come, the check's time ends the wait as a failed lookup.
    if (!schedule(run, Clock::now() + m_options.limits.totalTimeout)) return;
    m_lookingUp.emplace(run.serial(), &run);
    m_lookup.ask(run.serial(), run.host());
}

void CheckEngine::Loop::takeLookups() {
    std::vector<std::pair<std::uint64_t, LookupAnswer>> answers;
    {
        std::lock_guard lock(m_inboxMutex);
        answers.swap(m_lookupAnswers);
    }
    for (const auto& [serial, answer] : answers) {
        const auto found = m_lookingUp.find(serial);
        if (found == m_lookingUp.end()) continue;  // dropped meanwhile
        EngineCheck& run = *found->second;
        m_lookingUp.erase(found);
        m_deadlines.erase(m_deadlineOf.at(&run));
        m_deadlineOf.erase(&run);
        afterLookup(run, run.lookedUp(answer), Clock::now());
    }
}

void CheckEngine::Loop::afterLookup(EngineCheck& run, EngineCheck::Next next, Clock::time_point now) {
    try {
        if (next == EngineCheck::Next::Retry)
            retryLater(run, now + m_options.limits.connectRetryDelay);  // the name, asked again
        else
            advance(run, next);
    } catch (const std::bad_alloc&) {
        fail(run);
    }
}

void CheckEngine::Loop::readNotices() {
    // A check that ends meanwhile blanks its notices (see forget): the list keeps its length.
    for (Transfer* transfer : m_notices) {
        if (!transfer) continue;
        EngineCheck* run = nullptr;
        curl_easy_getinfo(transfer->easy, CURLINFO_PRIVATE, &run);
        if (!run) continue;
        if (transfer->waitingForBudget && std::find(m_paused.begin(), m_paused.end(), run) == m_paused.end()) {
            try {
                m_paused.push_back(run);
            } catch (const std::bad_alloc&) {
                fail(*run);  // a pause nobody would end
                continue;
            }
            m_pausedSince = std::min(m_pausedSince, run->body().refusedAt());
        }
        // A draining probe is looked at again when its drain time is up.
        const auto deadline = m_deadlineOf.find(run);
        if (transfer->drainUntil && deadline != m_deadlineOf.end() && *transfer->drainUntil < deadline->second->first)
            schedule(*run, *transfer->drainUntil);
    }
    m_notices.clear();
}

void CheckEngine::Loop::expireDeadlines() {
    const Clock::time_point now = Clock::now();
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        EngineCheck& run = *m_deadlines.begin()->second;
        m_deadlineOf.erase(&run);
        m_deadlines.erase(m_deadlines.begin());
        if (const auto found = m_lookingUp.find(run.serial()); found != m_lookingUp.end()) {
            // No answer in the check's time: failed for now.
            m_lookingUp.erase(found);
            afterLookup(run, run.lookedUp({EAI_AGAIN, {}}), now);
            continue;
        }
        const Transfer& transfer = run.transfer();
        if (transfer.drainUntil && *transfer.drainUntil <= now) {
            stop(run, CURLE_WRITE_ERROR);  // the probe's status is in; the rest of its body is not waited for
            continue;
        }
        const Clock::duration left = m_options.limits.totalTimeout - transfer.spent(now);
        if (left > Clock::duration::zero()) {
            // Queued for a connection or paused for the budget: its own time has not run out.
            Clock::time_point due = now + left;
            if (transfer.drainUntil) due = std::min(due, *transfer.drainUntil);
            schedule(run, due);
            continue;
        }
        run.transfer().outOfTime = true;
        stop(run, CURLE_OPERATION_TIMEDOUT);
    }
}

void CheckEngine::Loop::startDueRetries() {
    while (!m_retries.empty() && m_retries.begin()->first <= Clock::now()) {
        EngineCheck& run = *m_retries.begin()->second;
        m_retries.erase(m_retries.begin());
        if (run.needsLookup())
            lookUp(run);
        else
            launch(run, run.transfer().mode);
    }
}

void CheckEngine::Loop::admitDownloads() {
    // A download that would only pause waits here instead, until the paused ones are going again.
    while (!m_waitingDownloads.empty() && m_paused.empty() && m_budget.admits()) {
        EngineCheck& run = *m_waitingDownloads.front();
        m_waitingDownloads.pop_front();
        launch(run, Mode::Download);
    }
}

// A paused body goes on once bytes were freed after it was refused, whenever that was: a release
// that came while its pause was still on its way to the list is not lost, and each turn looks.
void CheckEngine::Loop::resumeWaiting() {
    const std::uint64_t released = m_budget.releases();
    if (m_pausedSince >= released) return;
    const auto due = [released](EngineCheck* run) { return run->body().refusedAt() < released; };
    std::vector<EngineCheck*> resumed;
    std::copy_if(m_paused.begin(), m_paused.end(), std::back_inserter(resumed), due);
    std::erase_if(m_paused, due);
    m_pausedSince = UINT64_MAX;
    for (EngineCheck* run : m_paused) m_pausedSince = std::min(m_pausedSince, run->body().refusedAt());
    const Clock::time_point now = Clock::now();
    for (EngineCheck* run : resumed) {
        Transfer& transfer = run->transfer();
        if (!transfer.waitingForBudget) continue;
        transfer.waitingForBudget = false;
        transfer.resumeClock(now);
        curl_easy_pause(run->easy(), CURLPAUSE_CONT);  // may pause again at once, with a notice
    }
    readNotices();
}

void CheckEngine::Loop::complete(EngineCheck& run) {
    const CheckRequest& request = run.request();
    // A read page is read again for its links when a record is wanted or when they make the verdict.
    const bool readLinks = request.wantEvidence ||
                           ((request.judge == Judge::Link || request.wantLinks) && pageWasRead(run.result().outcome));
    if (readLinks && run.result().verdict != VERDICT_NO_SESSION) {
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
        outcome.evidence = outcomeEvidence(run.result(), run.elapsedMs());
    const std::uint64_t epoch = run.epoch();
    forget(run);
    deliver(outcome, epoch);
}

void CheckEngine::Loop::postRecord(EngineCheck& run) {
    RecordJob job{run.request(), std::move(run.result()), std::move(run.body()), run.elapsedMs(), run.epoch(),
                  run.robots()};
    if (job.body.bytes().size() <= kInlineRecordBytes) {
        forget(run);
        recordAndDeliver(job);
        return;
    }
    auto shared = std::make_shared<RecordJob>(std::move(job));
    m_pool.post([this, shared] { recordAndDeliver(*shared); });
    forget(run);
}

void CheckEngine::Loop::recordAndDeliver(RecordJob& job) {
    if (job.epoch != m_epoch) return;
    CheckOutcome outcome{job.request.id, job.result.verdict, {}, job.result.outcome};
    // The record rides beside the verdict: failing to build it loses the record, never the verdict.
    try {
        job.result.download.body = std::move(job.body.bytes());
        if (job.request.wantLinks) outcome.links = pageLinks(job.result);
        const std::string& ownSite = job.request.ownSite.empty() ? job.request.ownUrl : job.request.ownSite;
        Evidence e = checkEvidence(job.request.partnerUrl, ownSite, std::move(job.result), job.elapsedMs,
                                   job.request.alsoOwn, job.request.anchors);
        if (job.robots) e.robotsTxt = robotsEvidence(*job.robots, requestUrlOf(job.request.partnerUrl), e.finalUrl);
        outcome.outcome = e.outcome;
        if (job.request.judge == Judge::Link && judgeable(e)) outcome.verdict = verdictOfJudgement(e.outcome.kind);
        if (job.request.wantEvidence) outcome.evidence = std::move(e);
    } catch (...) {
        outcome.evidence.reset();
    }
    job.result = SiteCheck{};
    job.body.clear();
    deliver(std::move(outcome), job.epoch);
}

void CheckEngine::Loop::forget(EngineCheck& run) {
    curl_multi_remove_handle(m_driver.multi(), run.easy());
    std::erase_if(m_retries, [&](const auto& entry) { return entry.second == &run; });
    if (const auto found = m_deadlineOf.find(&run); found != m_deadlineOf.end()) {
        m_deadlines.erase(found->second);
        m_deadlineOf.erase(found);
    }
    std::erase(m_waitingDownloads, &run);
    std::erase(m_paused, &run);
    std::replace(m_notices.begin(), m_notices.end(), &run.transfer(), static_cast<Transfer*>(nullptr));
    m_lookingUp.erase(run.serial());
    if (const auto found = m_awaitingRobots.find(&run); found != m_awaitingRobots.end()) {
        if (const auto entry = m_robots.find(found->second); entry != m_robots.end()) std::erase(entry->second.waiting, &run);
        m_awaitingRobots.erase(found);
    }
    if (EasyHandle handle = run.takeHandle(); handle && m_spareHandles.size() < kSpareHandles) {
        try {
            m_spareHandles.push_back(std::move(handle));
        } catch (const std::bad_alloc&) {
            // The handle goes with its check.
        }
    }
    m_runs.erase(&run);
}

EasyHandle CheckEngine::Loop::spareHandle() {
    if (m_spareHandles.empty()) return {};
    EasyHandle spare = std::move(m_spareHandles.back());
    m_spareHandles.pop_back();
    return spare;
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
    for (const auto& [easy, server] : m_robotsFetches) curl_multi_remove_handle(m_driver.multi(), easy);
    m_robotsFetches.clear();
    m_robots.clear();
}
