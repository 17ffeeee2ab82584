#include "checker/engine.h"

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

CheckEngine::Loop::Loop(EngineOptions options, std::function<void(CheckOutcome)> onOutcome)
    : m_options(std::move(options)),
      m_onOutcome(std::move(onOutcome)),
      m_multi(curl_multi_init()),
      m_budget(m_options.bodyBudget,
               [this] {
                   m_bodiesFreed = true;
                   if (m_multi) curl_multi_wakeup(m_multi.get());
               }),
      m_pool(m_options.evidenceThreads) {
    if (m_multi) m_thread = std::thread([this] { run(); });
}

CheckEngine::Loop::~Loop() {
    {
        std::lock_guard lock(m_deliverMutex);
        m_stopping = true;
    }
    if (m_thread.joinable()) {
        curl_multi_wakeup(m_multi.get());
        m_thread.join();
    }
    // Jobs left in the pool free their bodies, which wakes the multi handle: it goes last.
    m_pool.stop();
}

void CheckEngine::Loop::submit(CheckRequest request) {
    if (!m_multi) {
        // Without a multi handle there is no session to check with.
        const std::uint64_t epoch = m_epoch;
        m_pool.post([this, id = request.id, epoch] { deliver({id, VERDICT_NO_SESSION, {}}, epoch); });
        return;
    }
    {
        std::lock_guard lock(m_inboxMutex);
        m_inbox.emplace_back(std::move(request), m_epoch.load());
    }
    curl_multi_wakeup(m_multi.get());
}

void CheckEngine::Loop::abandon() {
    {
        std::lock_guard lock(m_inboxMutex);
        ++m_epoch;
        m_inbox.clear();
    }
    if (m_multi) curl_multi_wakeup(m_multi.get());
    // An outcome being delivered right now is the last one: wait for it to return.
    std::lock_guard lock(m_deliverMutex);
}

void CheckEngine::Loop::deliver(CheckOutcome outcome, std::uint64_t epoch) {
    std::lock_guard lock(m_deliverMutex);
    if (m_stopping || epoch != m_epoch) return;
    try {
        m_onOutcome(std::move(outcome));
    } catch (...) {
        // The receiver's failure is its own; the engine goes on with the other checks.
    }
}
