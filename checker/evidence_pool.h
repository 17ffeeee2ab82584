#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads for the CPU work of checks (reading a large page's HTML for the record), so the
// network thread goes on moving bytes meanwhile. The threads start with the first job; jobs left
// when the pool stops are destroyed unrun. When no thread can start, a job runs on the thread that
// posts it.
class EvidencePool {
public:
    // `threads` 0: one a core this process may use.
    explicit EvidencePool(unsigned threads);
    ~EvidencePool();  // stops and joins
    EvidencePool(const EvidencePool&) = delete;
    EvidencePool& operator=(const EvidencePool&) = delete;

    void post(std::function<void()> job);
    void stop();

private:
    void work();
    void startThreads();  // with m_mutex held
    void runHere();

    unsigned m_size;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};
