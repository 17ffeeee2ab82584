#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The resolver's answer for a name.
struct LookupAnswer {
    int code = 0;  // 0 when the name resolves, else getaddrinfo's EAI_* code
    // Numeric addresses, as inet_ntop writes them; none with a code of 0 leaves the name to the
    // HTTP library's own resolver.
    std::vector<std::string> addresses;
};

// The system resolver's answer (getaddrinfo).
LookupAnswer systemLookup(const std::string& host);

// Asks about names off the network thread, once per check before it connects: only the resolver
// tells a name that does not exist from a lookup that failed for now, and the addresses it gives
// are handed to the HTTP library, which need not ask again. Workers are started as names wait, up
// to a bound. They are never waited for: a lookup can take the resolver's whole time-out, so a
// worker holds only the shared queue and, once the owner is gone, answers nobody.
class HostLookup {
public:
    using Resolve = std::function<LookupAnswer(const std::string& host)>;
    // Called on the worker (or, when no worker can start, at once with EAI_AGAIN on the asking thread).
    using Answer = std::function<void(std::uint64_t ticket, LookupAnswer answer)>;

    HostLookup(Resolve resolve, Answer answer);
    ~HostLookup();  // no answer comes after this returns
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    void ask(std::uint64_t ticket, std::string host);

    struct Queue;

private:
    std::shared_ptr<Queue> m_queue;
};
