#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "evidence/outcome.h"

// How many checks of a run may be in flight against one host. With a limit set, rows of a busy host
// wait their turn while other hosts go ahead; whatever the limit, a host that answers 429 or 503
// gets half as many at once for the rest of the run, down to one, before it blocks the user. A burst
// that was on its way when the limit was halved halves it once, however many of its checks answer so.
class HostGate {
public:
    // Tells a check's answer apart by when the check started: later checks get larger tickets.
    using Ticket = std::uint64_t;

    explicit HostGate(int perHost = 0) : m_perHost(perHost) {}
    void setLimit(int perHost) { m_perHost = perHost; }

    // The server a partner cell is checked at: scheme, host and port as written, in lower case.
    static std::string hostOf(std::string_view partnerCell);

    bool admits(const std::string& host) const;
    Ticket started(const std::string& host);
    // The check of `host` that started with `ticket` ended with `outcome`.
    void finished(const std::string& host, Ticket ticket, Outcome outcome);
    // The most checks `host` may have in flight now; 0 for no limit.
    int limitOf(const std::string& host) const;
    // Whether any host is held back at all: without that, no row needs to be looked at twice.
    bool limiting() const { return m_perHost > 0 || m_backedOff > 0; }

private:
    struct Host {
        int inFlight = 0;
        int limit = 0;  // set once the host asked to slow down; 0: the run's limit
        // Checks with an earlier ticket were already on their way when the limit was last halved:
        // their answers say nothing about the halved limit.
        Ticket halvedAt = 0;
    };
    int m_perHost;
    int m_backedOff = 0;
    Ticket m_nextTicket = 1;
    std::unordered_map<std::string, Host> m_hosts;
};
