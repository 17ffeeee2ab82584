/*
 * Resolves host names on detached worker threads, so the asking thread does not wait for the
 * resolver. ask queues a ticket and a name, a worker resolves it, and the answer callback gets the
 * ticket back with the result. Workers share ownership of the queue, so one stuck in a slow lookup
 * can outlive the HostLookup. Once the queue is closed, workers deliver no more answers.
 */
#include "checker/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// `mutex` guards the names, the flag and both counters; `resolve` and `answer` are set before the
// first worker starts. `idle` counts the workers inside the wait, `workers` those started.
struct HostLookup::Queue {
    Resolve resolve;
    Answer answer;
    std::mutex mutex;
    std::condition_variable asked;
    std::deque<std::pair<std::uint64_t, std::string>> names;
    bool closed = false;
    int workers = 0;
    int idle = 0;
};

namespace {

// Every check with a name waits here before it connects, and a slow resolver should not make a list
// full of dead names wait in one line.
constexpr int MAX_WORKERS = 32;

// The lock is held except while resolving. The answer is called under it, so the callback must not
// call ask, which would lock the same mutex again.
void work(const std::shared_ptr<HostLookup::Queue>& queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        ++queue->idle;
        queue->asked.wait(lock, [&] { return queue->closed || !queue->names.empty(); });
        --queue->idle;
        if (queue->closed) return;
        auto [ticket, host] = std::move(queue->names.front());
        queue->names.pop_front();
        lock.unlock();
        LookupAnswer answer{EAI_AGAIN, {}};
        try {
            // A resolver that throws is reported as a temporary failure, so the ticket still gets
            // its answer.
            answer = queue->resolve(host);
        } catch (...) {
            answer = {EAI_AGAIN, {}};
        }
        lock.lock();
        // The owner may have gone during the lookup. Checking under the lock means the destructor
        // either waits for an answer under way or prevents it.
        if (queue->closed) return;
        queue->answer(ticket, std::move(answer));
    }
}

}  // namespace

LookupAnswer systemLookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    LookupAnswer answer{getaddrinfo(host.c_str(), nullptr, &hints, &found), {}};
    // Frees the list on every way out; on failure `found` stays null and the deleter is not run.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    for (const addrinfo* at = found; at; at = at->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (at->ai_family == AF_INET) address = &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr;
        if (at->ai_family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr;
        if (!address || !inet_ntop(at->ai_family, address, text, sizeof text)) continue;
        // Keeps the first of equal addresses and the resolver's order: A, B, A becomes A, B.
        if (std::find(answer.addresses.begin(), answer.addresses.end(), text) == answer.addresses.end())
            answer.addresses.emplace_back(text);
    }
    return answer;
}

HostLookup::HostLookup(Resolve resolve, Answer answer) : m_queue(std::make_shared<Queue>()) {
    m_queue->resolve = resolve ? std::move(resolve) : Resolve(systemLookup);
    m_queue->answer = std::move(answer);
}

// Does not join: idle workers wake and leave, and a busy one leaves after its lookup. Names still
// queued get no answer.
HostLookup::~HostLookup() {
    std::lock_guard lock(m_queue->mutex);
    m_queue->closed = true;
    m_queue->asked.notify_all();
}

void HostLookup::ask(std::uint64_t ticket, std::string host) {
    std::unique_lock lock(m_queue->mutex);
    // A thread is added only when none is idle. The new one blocks on the mutex held here and
    // tests the queue before it sleeps, so it can't miss the name pushed below.
    if (m_queue->idle == 0 && m_queue->workers < MAX_WORKERS) {
        try {
            std::thread([queue = m_queue] { work(queue); }).detach();
            ++m_queue->workers;
        } catch (const std::system_error&) {
            // No thread for the resolver: the workers there are take the name; with none, it is
            // taken as failed for now, which the caller answers by trying it once more.
            if (m_queue->workers == 0) {
                // This answer runs on the caller's own thread, before ask returns, and without the
                // lock.
                lock.unlock();
                m_queue->answer(ticket, {EAI_AGAIN, {}});
                return;
            }
        }
    }
    m_queue->names.emplace_back(ticket, std::move(host));
    m_queue->asked.notify_one();
}
