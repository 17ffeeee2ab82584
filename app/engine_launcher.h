#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "checker/engine.h"
#include "run/CCheckThread.h"

// Starts a run's checks in this process, on the check engine, instead of one checker process per row.
// A check's result is posted to its job's channel as a worker would post it.
class EngineLauncher {
public:
    explicit EngineLauncher(EngineOptions options = {});
    // Stops the engine: checks still in flight are dropped, their rows stay as they are.
    ~EngineLauncher();
    EngineLauncher(const EngineLauncher&) = delete;
    EngineLauncher& operator=(const EngineLauncher&) = delete;

    bool launch(std::unique_ptr<CheckJob> job);
    // Why the engine cannot check; empty when it can.
    std::string failure() const { return m_engine->failure(); }

private:
    void deliver(CheckOutcome outcome);

    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::unique_ptr<CheckJob>> m_jobs;  // by request id
    std::uint64_t m_nextId = 0;
    std::unique_ptr<CheckEngine> m_engine;  // last: it stops before the jobs go
};
