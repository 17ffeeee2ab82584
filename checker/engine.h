#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checker/check_limits.h"
#include "checker/host_lookup.h"
#include "evidence/evidence.h"
#include "evidence/judge.h"
#include "evidence/outcome.h"

struct CheckRequest {
    std::uint64_t id = 0;  // the caller's; comes back with the outcome
    std::string partnerUrl;
    std::string ownUrl;  // as the byte search looks for it (normalised by the caller)
    bool wantEvidence = false;
    Judge judge = Judge::Text;
    // The own URL as the user typed it, for the page's links (the case of its path counts there); empty:
    // ownUrl.
    std::string ownSite = {};
    std::vector<std::string> alsoOwn = {};  // other own URLs whose links count (old domains)
    std::vector<std::string> anchors = {};  // agreed anchor texts; empty: any
    // The read page's every link comes back in the outcome (a links page read for its partners).
    bool wantLinks = false;
    // With wantEvidence: the record says what the partner server's robots.txt says of the page. The
    // file is asked for once per server (scheme, host and port) for as long as the engine runs; the
    // checks of that server wait for it between probe and download.
    bool robots = false;
};

struct CheckOutcome {
    std::uint64_t id = 0;
    // A code of verdict.h or the probe's HTTP status. With Judge::Link, a read page's verdict is its links'
    // judgement on the same codes (1, -3, -1).
    int verdict = 0;
    // The evidence; none when not asked for, when the check never reached the network (-11, -12), or
    // when building it failed.
    std::optional<Evidence> evidence;
    // Why the check ended, record or not; for a read page whose links were read, what they say.
    Outcome outcome;
    // With wantLinks, the links of a read page.
    std::vector<FoundLink> links = {};
};

struct EngineOptions {
    CheckLimits limits;
    // Page bodies that are downloading or waiting for their record share this many bytes; beyond it
    // new downloads wait. One body may always go on, so at most this plus one body is held.
    std::size_t bodyBudget = std::size_t{192} << 20;
    // Threads that build evidence records, started with the first check that wants one; 0: one a core.
    unsigned evidenceThreads = 0;
    // The User-Agent every request sends; empty for the checker's own.
    std::string userAgent;
    // Connections to one host at once; 0: no limit. A request beyond it waits for a free connection,
    // and its time runs only from then.
    long perHost = 0;
    // Looks up the name of every partner URL that is not an address, once before its check
    // connects (twice when it failed for now); the HTTP library connects to the addresses it gives.
    // Empty: getaddrinfo. Runs on a thread of its own.
    std::function<LookupAnswer(const std::string& host)> lookup;
};

// Runs checks (probe, download, link verdict) many at once on one network thread over libcurl's multi
// interface. Every submitted check runs at once: the caller limits how many are in flight. When the
// network thread cannot start, every check ends with VERDICT_NO_SESSION and failure() says why.
//
// `onOutcome` is called exactly once per submitted check (unless abandoned or destroyed first): on an
// evidence thread for the record of a large page, else on the network thread, a round's outcomes
// together at the end of the round. Calls never overlap.
// It must return soon and may call submit(), but not abandon() or the destructor.
// curl_global_init must have run before the engine is made.
class CheckEngine {
public:
    CheckEngine(EngineOptions options, std::function<void(CheckOutcome)> onOutcome);
    ~CheckEngine();  // stops and joins its threads; delivers nothing more
    CheckEngine(const CheckEngine&) = delete;
    CheckEngine& operator=(const CheckEngine&) = delete;

    // Any thread.
    void submit(CheckRequest request);
    // Drops every check submitted so far, in flight or queued; none of them is delivered after this
    // returns. Checks submitted afterwards run as usual. Not from within onOutcome.
    void abandon();

    // The most body bytes ever held at once, and what is held now.
    std::size_t peakBodyBytes() const;
    std::size_t heldBodyBytes() const;
    // How many requests went out again after a failed connect.
    std::size_t connectRetries() const;
    // Why no check can run (the network thread or its handles could not be made); empty when they can.
    std::string failure() const;

    class Loop;

private:
    std::unique_ptr<Loop> m_loop;
};
