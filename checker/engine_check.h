#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "corelib/curl_handles.h"
#include "checker/engine.h"
#include "checker/site_probe.h"
#include "checker/transfer.h"

// One check on its way through the engine: the probe, then (after a 200 or 301) the download, over
// one handle so that both may share a connection. The network thread alone touches it.
class EngineCheck {
public:
    // `serial` tells this check's body apart in the budget from every other, past ones included.
    EngineCheck(CheckRequest request, std::uint64_t serial, std::uint64_t epoch, const CheckLimits& limits,
                BodyBudget& budget, const std::string& userAgent = {});
    EngineCheck(const EngineCheck&) = delete;
    EngineCheck& operator=(const EngineCheck&) = delete;

    // Makes the handle ready for the probe; the verdict instead when the check ends before any
    // request: -12 when the handle cannot be set up, -2 or -1 for a URL the HTTP library refuses.
    std::optional<int> prepare();
    // Sets the handle up for the next attempt of `mode`.
    bool aim(Mode mode);

    // Lookup: the name did not resolve, and only the resolver can tell whether it does not exist.
    enum class Next { Retry, Download, Lookup, Done };
    // What follows an attempt that ended with `code`; after Done, `result()` holds the verdict.
    Next finished(CURLcode code);
    // What follows the resolver's answer (0 or an EAI_* code) after Next::Lookup: Done for a name
    // that does not exist, else Retry (the probe once more, which does not count as a connect retry).
    Next lookedUp(int code);
    // The name to look up; empty when the parser cannot say.
    std::string host() const;

    CURL* easy() const { return m_easy.get(); }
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
    bool m_lookedUp = false;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    char m_errorText[CURL_ERROR_SIZE] = {};
    EasyHandle m_easy;  // last, so it goes first: it points at the URL, the headers and the buffers above
};
