#include "run/host_gate.h"

#include <algorithm>

#include "corelib/text.h"
#include "corelib/url.h"

std::string HostGate::hostOf(std::string_view partnerCell) {
    // Scheme, host and port, as the HTTP library pools connections: one server, one count.
    const std::string url = requestUrlOf(partnerCell);
    const std::size_t scheme = schemeLength(url);
    std::string_view authority = std::string_view(url).substr(scheme);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return lowerAscii(url.substr(0, scheme) + std::string(authority));
}

int HostGate::limitOf(const std::string& host) const {
    const auto found = m_hosts.find(host);
    if (found != m_hosts.end() && found->second.limit > 0)
        return m_perHost > 0 ? std::min(m_perHost, found->second.limit) : found->second.limit;
    return m_perHost;
}

bool HostGate::admits(const std::string& host) const {
    const int limit = limitOf(host);
    if (limit <= 0) return true;
    const auto found = m_hosts.find(host);
    return found == m_hosts.end() || found->second.inFlight < limit;
}

HostGate::Ticket HostGate::started(const std::string& host) {
    ++m_hosts[host].inFlight;
    return m_nextTicket++;
}

void HostGate::finished(const std::string& host, Ticket ticket, Outcome outcome) {
    auto found = m_hosts.find(host);
    if (found == m_hosts.end()) return;
    Host& h = found->second;
    // Counted before it ends: the host had this many at once when it asked to slow down.
    const int atOnce = h.inFlight;
    h.inFlight = std::max(0, h.inFlight - 1);
    const bool slowDown = outcome.kind == OutcomeKind::Blocked && (outcome.status == 429 || outcome.status == 503);
    // A burst that was sent before the limit was halved answers as one: it halves the limit once.
    if (!slowDown || ticket < h.halvedAt) return;
    const int current = limitOf(host) > 0 ? std::min(limitOf(host), atOnce) : atOnce;
    if (h.limit == 0) ++m_backedOff;
    h.limit = std::max(1, current / 2);
    h.halvedAt = m_nextTicket;
}
