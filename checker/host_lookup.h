#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The system resolver's answer for a name: 0 when it resolves, else getaddrinfo's EAI_* code.
int systemLookup(const std::string& host);

// Asks about names off the network thread: the HTTP library reports a name that does not exist and
// a lookup that failed for now alike, and only the resolver itself tells them apart. A few workers
// ask, started as names wait. They are never waited for: a lookup can take the resolver's whole
// time-out, so a worker holds only the shared queue and, once the owner is gone, answers nobody.
class HostLookup {
public:
    using Resolve = std::function<int(const std::string& host)>;
    // Called on the worker (or, when no worker can start, at once with EAI_AGAIN on the asking thread).
    using Answer = std::function<void(std::uint64_t ticket, int code)>;

    HostLookup(Resolve resolve, Answer answer);
    ~HostLookup();  // no answer comes after this returns
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    void ask(std::uint64_t ticket, std::string host);

    struct Queue;

private:
    std::shared_ptr<Queue> m_queue;
};
