#include "checker/engine_check.h"

#include <netdb.h>

#include <memory>
#include <new>
#include <utility>

#include "checker/connect_retry.h"
#include "checker/host.h"
#include "checker/link_verdict.h"
#include "corelib/checker_protocol.h"
#include "corelib/url.h"

namespace {

long responseCode(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string effectiveUrl(CURL* easy) {
    const char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
}

}  // namespace

EngineCheck::EngineCheck(CheckRequest request, std::uint64_t serial, std::uint64_t epoch, const CheckLimits& limits,
                   BodyBudget& budget)
    : m_request(std::move(request)),
      m_serial(serial),
      m_epoch(epoch),
      m_limits(limits),
      m_body(budget, serial, limits.maxBodyBytes) {}

std::optional<int> EngineCheck::prepare() {
    m_easy.reset(curl_easy_init());
    if (!m_easy || !addRequestHeaders(m_headers) ||
        !configureHandle(m_easy.get(), m_limits, m_errorText, m_headers.get()) ||
        curl_easy_setopt(m_easy.get(), CURLOPT_PRIVATE, this) != CURLE_OK)
        return VERDICT_NO_SESSION;
    // The shared parser decides what is requested: a host it will not take cannot resolve.
    ParsedUrl parsed = parseUrlHandle(requestUrlOf(m_request.partnerUrl), 0);
    if (parsed.error == CURLUE_OUT_OF_MEMORY) return VERDICT_NO_SESSION;
    if (parsed.error == CURLUE_BAD_HOSTNAME || parsed.error == CURLUE_NO_HOST)
        return m_result.verdict = VERDICT_BAD_DOMAIN;
    m_url = std::move(parsed.handle);
    if (!m_url || curl_easy_setopt(m_easy.get(), CURLOPT_CURLU, m_url.get()) != CURLE_OK) {
        m_result.probeStatus = -1;
        return m_result.verdict = m_result.probeStatus;
    }
    m_transfer.body = nullptr;
    return std::nullopt;
}

bool EngineCheck::aim(Mode mode) {
    if (m_transfer.mode != mode) m_attempts = 0;
    ++m_attempts;
    m_transfer.body = mode == Mode::Download ? &m_body : nullptr;
    m_transfer.startAttempt(mode);
    m_errorText[0] = '\0';
    return aimHandle(m_easy.get(), m_transfer);
}

bool EngineCheck::retry(CURLcode code) {
    return retryConnect(failedToConnect(code, m_transfer), m_attempts, m_limits.connectRetries);
}

EngineCheck::Next EngineCheck::finished(CURLcode code) {
    return m_transfer.mode == Mode::Probe ? probeFinished(code) : downloadFinished(code);
}

EngineCheck::Next EngineCheck::probeFinished(CURLcode code) {
    if (code == CURLE_COULDNT_RESOLVE_HOST) {
        if (!m_lookedUp) return Next::Lookup;
        m_result.verdict = VERDICT_BAD_DOMAIN;
        m_result.outcome = {OutcomeKind::DnsFailed, 0};
        return Next::Done;
    }
    if (retry(code)) return Next::Retry;
    const bool answered = code == CURLE_OK || m_transfer.stoppedAfterHeaders;
    m_result.probeStatus = answered ? static_cast<int>(responseCode(m_easy.get())) : -1;
    if (m_result.probeStatus == 200 || m_result.probeStatus == 301) return Next::Download;
    m_result.verdict = m_result.probeStatus;
    return Next::Done;
}

EngineCheck::Next EngineCheck::lookedUp(int code) {
    m_lookedUp = true;
    if (code == EAI_NONAME || code == EAI_NODATA) {
        m_result.verdict = VERDICT_BAD_DOMAIN;
        m_result.outcome = {OutcomeKind::DnsNotFound, 0};
        return Next::Done;
    }
    --m_attempts;  // the name's second chance is not a connect retry
    return Next::Retry;
}

std::string EngineCheck::host() const {
    char* raw = nullptr;
    if (!m_url || curl_url_get(m_url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || !raw) return {};
    const std::unique_ptr<char, decltype(&curl_free)> owned(raw, curl_free);
    return raw;
}

EngineCheck::Next EngineCheck::downloadFinished(CURLcode code) {
    if (retry(code)) return Next::Retry;
    Download& download = m_result.download;
    download.status = responseCode(m_easy.get());
    download.finalUrl = effectiveUrl(m_easy.get());
    download.headers = std::move(m_transfer.headers);
    download.redirects = std::move(m_transfer.locations);
    download.truncated = m_transfer.truncated;
    download.complete = download.status == 200 && !m_transfer.bodyFailed &&
                        (code == CURLE_OK || (code == CURLE_WRITE_ERROR && m_transfer.truncated));
    if (download.complete) {
        try {
            m_result.verdict = bodyVerdict(m_body.text(), m_request.ownUrl);
            return Next::Done;
        } catch (const std::bad_alloc&) {
            download.complete = false;  // a page that cannot be held is a page not found
        }
    }
    {
        if (!m_transfer.stoppedAfterHeaders) download.error = m_errorText[0] ? m_errorText : curl_easy_strerror(code);
        m_body.clear();  // a page read part-way is dropped
        m_result.verdict = linkVerdict("", m_request.ownUrl);
    }
    return Next::Done;
}

long EngineCheck::elapsedMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - m_started;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
