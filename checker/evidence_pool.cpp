#include "checker/evidence_pool.h"

#include <utility>

#include "corelib/cores.h"

EvidencePool::EvidencePool(unsigned threads) : m_size(threads > 0 ? threads : usableCores()) {}

EvidencePool::~EvidencePool() { stop(); }

void EvidencePool::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_jobs.push_back(std::move(job));
        if (m_threads.empty()) startThreads();
        if (!m_threads.empty()) {
            m_wake.notify_one();
            return;
        }
    }
    runHere();
}

void EvidencePool::startThreads() {
    try {
        m_threads.reserve(m_size);
        for (unsigned i = 0; i < m_size; ++i) m_threads.emplace_back([this] { work(); });
    } catch (const std::exception&) {
        // The threads that started do the work; with none, it is done where it is posted.
    }
}

void EvidencePool::runHere() {
    // A job that posts another (a receiver submitting a check) finds this loop running and leaves
    // the new job to it, instead of running it inside itself.
    thread_local bool running = false;
    if (running) return;
    running = true;
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || m_jobs.empty()) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
    running = false;
}

void EvidencePool::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
}

void EvidencePool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
