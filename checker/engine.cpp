#include "checker/engine.h"

#include <sys/resource.h>

#include <new>
#include <system_error>

#include "checker/engine_loop.h"
#include "corelib/checker_protocol.h"

CheckEngine::CheckEngine(EngineOptions options, std::function<void(CheckOutcome)> onOutcome)
    : m_loop(std::make_unique<Loop>(std::move(options), std::move(onOutcome))) {}

CheckEngine::~CheckEngine() = default;

void CheckEngine::submit(CheckRequest request) { m_loop->submit(std::move(request)); }

void CheckEngine::abandon() { m_loop->abandon(); }

std::size_t CheckEngine::peakBodyBytes() const { return m_loop->budget().peak(); }

std::size_t CheckEngine::heldBodyBytes() const { return m_loop->budget().held(); }

std::size_t CheckEngine::connectRetries() const { return m_loop->connectRetries(); }

std::string CheckEngine::failure() const { return m_loop->failure(); }

namespace {

// Every check in flight holds a socket or two, and a thousand of them pass the usual soft limit on
// open files (1,024): a socket that cannot be opened would read as a refused connection. The hard
// limit is the process's to take.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

CheckEngine::Loop::Loop(EngineOptions options, std::function<void(CheckOutcome)> onOutcome)
    : m_options(std::move(options)),
      m_onOutcome(std::move(onOutcome)),
      m_budget(m_options.bodyBudget,
               [this] {
                   if (m_wantsRelease) m_driver.wake();
               }),
      m_lookup(m_options.lookup,
               [this](std::uint64_t serial, LookupAnswer answer) {
                   try {
                       std::lock_guard lock(m_inboxMutex);
                       m_lookupAnswers.emplace_back(serial, std::move(answer));
                   } catch (const std::bad_alloc&) {
                       return;  // the check's own time ends it
                   }
                   m_driver.wake();
               }),
      m_pool(m_options.evidenceThreads) {
    raiseOpenFileLimit();
    if (!m_driver.ok() || (m_options.perHost > 0 && curl_multi_setopt(m_driver.multi(), CURLMOPT_MAX_HOST_CONNECTIONS,
                                                                      m_options.perHost) != CURLM_OK)) {
        m_failure = "the HTTP library's multi handle could not be set up";
        return;
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        m_failure = std::string("the network thread could not start: ") + error.what();
    }
}

CheckEngine::Loop::~Loop() {
    {
        std::lock_guard lock(m_deliverMutex);
        m_stopping = true;
    }
    if (m_thread.joinable()) {
        m_driver.wake();
        m_thread.join();
    }
    // Jobs left in the pool free their bodies, which wakes the driver: it goes last.
    m_pool.stop();
}

void CheckEngine::Loop::submit(CheckRequest request) {
    if (!m_failure.empty()) {
        // Without the network thread there is no session to check with.
        const std::uint64_t epoch = m_epoch;
        m_pool.post([this, id = request.id, epoch] { deliver({id, VERDICT_NO_SESSION, {}, {OutcomeKind::Error}}, epoch); });
        return;
    }
    {
        std::lock_guard lock(m_inboxMutex);
        m_inbox.emplace_back(std::move(request), m_epoch.load());
    }
    // From within onOutcome on the network thread the loop takes it before it waits again.
    if (!onNetworkThread()) m_driver.wake();
}

void CheckEngine::Loop::abandon() {
    {
        std::lock_guard lock(m_inboxMutex);
        ++m_epoch;
        m_inbox.clear();
    }
    m_driver.wake();
    // An outcome being delivered right now is the last one: wait for it to return.
    std::lock_guard lock(m_deliverMutex);
}

void CheckEngine::Loop::deliver(CheckOutcome outcome, std::uint64_t epoch) {
    // The network thread's outcomes go out together at the end of its round: one wake-up of the
    // receiver's thread for a round's worth, not one for each.
    if (onNetworkThread()) {
        try {
            m_outbox.emplace_back(std::move(outcome), epoch);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    deliverNow(std::move(outcome), epoch);
}

void CheckEngine::Loop::deliverNow(CheckOutcome outcome, std::uint64_t epoch) {
    std::lock_guard lock(m_deliverMutex);
    if (m_stopping || epoch != m_epoch) return;
    try {
        m_onOutcome(std::move(outcome));
    } catch (...) {
        // The receiver's failure is its own; the engine goes on with the other checks.
    }
}
