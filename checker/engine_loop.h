#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checker/body_budget.h"
#include "checker/engine.h"
#include "checker/engine_check.h"
#include "checker/evidence_pool.h"
#include "checker/host_lookup.h"
#include "checker/multi_driver.h"
#include "checker/robots_fetch.h"

// A finished check on its way to its record: the body stays counted until the record is made.
struct RecordJob {
    CheckRequest request;
    SiteCheck result;
    HeldBody body;
    long elapsedMs;
    std::uint64_t epoch;
    std::shared_ptr<const RobotsFile> robots;  // the partner server's, when asked for and known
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
    const std::string& failure() const { return m_failure; }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool onNetworkThread() const;
    void turn();
    Clock::time_point nextDue() const;
    void takeSubmitted();
    void takeLookups();
    void readNotices();
    void expireDeadlines();
    void startDueRetries();
    void admitDownloads();
    void readFinished();
    void resumeWaiting();
    void listenForReleases(std::uint64_t releasesSeen);
    void dropAbandoned();
    void dropAll();

    void start(CheckRequest request, std::uint64_t epoch);
    // The probe, once the partner's name was looked up.
    void begin(EngineCheck& run);
    void launch(EngineCheck& run, Mode mode);
    void advance(EngineCheck& run, EngineCheck::Next next);
    void lookUp(EngineCheck& run);
    // Goes on from the resolver's answer (or its absence).
    void afterLookup(EngineCheck& run, EngineCheck::Next next, Clock::time_point now);
    void stop(EngineCheck& run, CURLcode code);
    // False when the check ended instead, out of memory.
    bool schedule(EngineCheck& run, Clock::time_point due);
    void retryLater(EngineCheck& run, Clock::time_point due);
    void complete(EngineCheck& run);
    void fail(EngineCheck& run);
    void deliverAlone(EngineCheck& run);
    void postRecord(EngineCheck& run);
    void recordAndDeliver(RecordJob& job);
    // robots.txt, once per server: a check that wants it waits for it before its download.
    void awaitRobots(EngineCheck& run);
    void robotsFinished(CURL* easy, CURLcode code);
    void robotsKnown(const std::string& server, const std::shared_ptr<const RobotsFile>& file);
    void forget(EngineCheck& run);
    EasyHandle spareHandle();
    void deliver(CheckOutcome outcome, std::uint64_t epoch);
    void deliverNow(CheckOutcome outcome, std::uint64_t epoch);
    // True when it delivered anything.
    bool flushOutbox();

    const EngineOptions m_options;
    const std::function<void(CheckOutcome)> m_onOutcome;
    MultiDriver m_driver;  // outlives everything that may wake it
    BodyBudget m_budget;
    std::string m_failure;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_epoch{0};  // raised by abandon(): older checks are dropped
    std::atomic<std::size_t> m_connectRetries{0};
    // Whether a transfer or a download waits for body bytes to be freed: only then does a release
    // wake the network thread.
    std::atomic<bool> m_wantsRelease{false};

    std::mutex m_inboxMutex;
    std::vector<std::pair<CheckRequest, std::uint64_t>> m_inbox;
    std::vector<std::pair<std::uint64_t, LookupAnswer>> m_lookupAnswers;  // by serial
    std::mutex m_deliverMutex;

    // The network thread's own.
    std::unordered_map<EngineCheck*, std::unique_ptr<EngineCheck>> m_runs;
    std::multimap<Clock::time_point, EngineCheck*> m_retries;
    // When each transfer in flight is next looked at for its time; lazily moved on while it waits.
    std::multimap<Clock::time_point, EngineCheck*> m_deadlines;
    std::unordered_map<EngineCheck*, std::multimap<Clock::time_point, EngineCheck*>::iterator> m_deadlineOf;
    std::deque<EngineCheck*> m_waitingDownloads;
    std::vector<EngineCheck*> m_paused;  // for the body budget
    // No paused body was refused before this count of the budget's releases: until the count passes
    // it, none of them can fit.
    std::uint64_t m_pausedSince = UINT64_MAX;
    std::vector<Transfer*> m_notices;    // transfers that paused or began to drain this round
    std::unordered_map<std::uint64_t, EngineCheck*> m_lookingUp;
    struct RobotsServer {
        std::shared_ptr<const RobotsFile> file;  // once known, for the rest of the engine's life
        std::unique_ptr<RobotsFetch> fetch;      // while it is asked for
        std::vector<EngineCheck*> waiting;
    };
    std::unordered_map<std::string, RobotsServer> m_robots;  // by server
    std::unordered_map<CURL*, std::string> m_robotsFetches;  // the server of each fetch in flight
    std::unordered_map<EngineCheck*, std::string> m_awaitingRobots;
    std::uint64_t m_seenEpoch = 0;
    std::uint64_t m_serial = 0;
    // Handles of ended checks, reset, for the next ones: making and freeing one a check cost the
    // network thread about a tenth of its time.
    std::vector<EasyHandle> m_spareHandles;
    std::vector<std::pair<CheckOutcome, std::uint64_t>> m_outbox;  // this round's, not yet delivered
    std::vector<std::pair<CheckOutcome, std::uint64_t>> m_delivering;

    HostLookup m_lookup;
    EvidencePool m_pool;
    std::thread m_thread;
};
