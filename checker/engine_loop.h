#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "checker/body_budget.h"
#include "checker/engine_check.h"
#include "corelib/curl_handles.h"
#include "checker/engine.h"
#include "checker/evidence_pool.h"

// A finished check on its way to its record: the body stays counted until the record is made.
struct RecordJob {
    CheckRequest request;
    SiteCheck result;
    HeldBody body;
    long elapsedMs;
    std::uint64_t epoch;
};

// The engine's inside: the network thread's loop over one multi handle, the evidence pool, and the
// one door (deliver) every outcome goes through.
class CheckEngine::Loop {
public:
    Loop(EngineOptions options, std::function<void(CheckOutcome)> onOutcome);
    ~Loop();

    void submit(CheckRequest request);
    void abandon();
    const BodyBudget& budget() const { return m_budget; }
    std::size_t connectRetries() const { return m_connectRetries; }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool takeSubmitted();
    bool startDueRetries();
    bool admitDownloads();
    bool readFinished();
    void resumeWaiting();
    void dropAbandoned();
    void dropAll();
    int pollTimeoutMs() const;

    void start(CheckRequest request, std::uint64_t epoch);
    void launch(EngineCheck& run, Mode mode);
    void advance(EngineCheck& run, EngineCheck::Next next);
    void complete(EngineCheck& run);
    void fail(EngineCheck& run);
    void deliverAlone(EngineCheck& run);
    void postRecord(EngineCheck& run);
    void recordAndDeliver(RecordJob& job);
    void forget(EngineCheck& run);
    void deliver(CheckOutcome outcome, std::uint64_t epoch);

    const EngineOptions m_options;
    const std::function<void(CheckOutcome)> m_onOutcome;
    MultiHandle m_multi;  // outlives everything that may wake it
    BodyBudget m_budget;
    std::atomic<bool> m_bodiesFreed{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_epoch{0};
    std::atomic<std::size_t> m_connectRetries{0};  // raised by abandon(): older checks are dropped

    std::mutex m_inboxMutex;
    std::vector<std::pair<CheckRequest, std::uint64_t>> m_inbox;
    std::mutex m_deliverMutex;

    // The network thread's own.
    std::map<EngineCheck*, std::unique_ptr<EngineCheck>> m_runs;
    std::multimap<Clock::time_point, EngineCheck*> m_retries;
    std::deque<EngineCheck*> m_waitingDownloads;
    std::uint64_t m_seenEpoch = 0;
    std::uint64_t m_serial = 0;

    EvidencePool m_pool;
    std::thread m_thread;
};
