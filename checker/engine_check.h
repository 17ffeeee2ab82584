#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checker/engine.h"
#include "checker/host_lookup.h"
#include "checker/robots_fetch.h"
#include "checker/site_probe.h"
#include "checker/transfer.h"
#include "corelib/curl_handles.h"

// One check on its way through the engine: the probe, then (after a 200 or 301) the download, over
// one handle so that both may share a connection. The network thread alone touches it.
class EngineCheck {
public:
    // `serial` tells this check's body apart in the budget from every other, past ones included.
    EngineCheck(CheckRequest request, std::uint64_t serial, std::uint64_t epoch, const CheckLimits& limits,
                BodyBudget& budget, const std::string& userAgent = {});
    EngineCheck(const EngineCheck&) = delete;
    EngineCheck& operator=(const EngineCheck&) = delete;

    // Makes the handle ready for the probe, on `spare` (a handle an earlier check left, reset) when
    // given; the verdict instead when the check ends before any request: -12 when the handle cannot
    // be set up, -2 or -1 for a URL the HTTP library refuses.
    std::optional<int> prepare(EasyHandle spare = {});
    // Sets the handle up for the next attempt of `mode`.
    bool aim(Mode mode);

    // Lookup: the partner's name is asked about before the probe; Probe: the probe goes out now.
    enum class Next { Retry, Download, Lookup, Probe, Done };
    // What follows an attempt that ended with `code`; after Done, `result()` holds the verdict.
    Next finished(CURLcode code);
    // Whether the partner's host is a name that has no answer yet: it is looked up before the probe.
    bool needsLookup() const { return m_isName && !m_resolved; }
    // What follows the resolver's answer: Probe once the name resolves (the HTTP library connects
    // to the addresses given), Done for a name that does not exist or a second failure, else
    // Retry: the name is asked about once more after the retry delay.
    Next lookedUp(const LookupAnswer& answer);
    // The name to look up; empty when the parser cannot say.
    std::string host() const;
    // The server the page is asked for at, as RobotsFile names it; empty when the parser cannot say.
    std::string server() const;
    // The addresses the partner's name was looked up to (CURLOPT_RESOLVE entries), if any.
    const curl_slist* addresses() const { return m_resolve.get(); }
    // Whether the download waits for the server's robots.txt first.
    bool awaitsRobots() const { return m_request.robots && m_request.wantEvidence && !m_robots; }
    void setRobots(std::shared_ptr<const RobotsFile> file) { m_robots = std::move(file); }
    const std::shared_ptr<const RobotsFile>& robots() const { return m_robots; }

    CURL* easy() const { return m_easy.get(); }
    // Hands the handle over, out of any multi handle, reset: it points at nothing of this check.
    EasyHandle takeHandle();
    Transfer& transfer() { return m_transfer; }
    const CheckRequest& request() const { return m_request; }
    std::uint64_t epoch() const { return m_epoch; }
    std::uint64_t serial() const { return m_serial; }
    SiteCheck& result() { return m_result; }
    HeldBody& body() { return m_body; }
    long elapsedMs() const;
    // How long to wait before the retry that finished() asked for, when the server said so.
    std::optional<std::chrono::milliseconds> retryDelay() const { return m_retryDelay; }

private:
    bool aimAtResolvableHost();
    // Hands the addresses of the partner's name to the HTTP library; false when it cannot.
    bool resolveTo(const std::vector<std::string>& addresses);
    // Sets the check's verdict and outcome together; returns the verdict.
    int end(int verdict, Outcome outcome);
    void judgePage();
    Outcome unreadPageOutcome(CURLcode code) const;
    Next probeFinished(CURLcode code);
    Next downloadFinished(CURLcode code);
    bool retry(CURLcode code);
    bool waitOutSlowDown();

    CheckRequest m_request;
    std::uint64_t m_serial;
    std::uint64_t m_epoch;
    const CheckLimits& m_limits;
    UrlHandle m_url;
    SlistHandle m_headers;
    Transfer m_transfer;
    HeldBody m_body;
    SiteCheck m_result;
    const std::string& m_userAgent;
    int m_attempts = 0;
    bool m_waitedOut = false;  // a 429 or 503 is waited out once
    std::optional<std::chrono::milliseconds> m_retryDelay;
    bool m_isName = false;  // the partner's host is not an address
    bool m_resolved = false;
    int m_lookups = 0;
    SlistHandle m_resolve;  // the looked-up addresses, for every request of the check
    std::shared_ptr<const RobotsFile> m_robots;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    char m_errorText[CURL_ERROR_SIZE] = {};
    EasyHandle m_easy;  // last, so it goes first: it points at the URL, the headers and the buffers above
};
