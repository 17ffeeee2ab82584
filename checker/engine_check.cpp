#include "checker/engine_check.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <memory>
#include <new>
#include <utility>

#include "checker/bot_wall.h"
#include "checker/connect_retry.h"
#include "checker/failure_outcome.h"
#include "checker/link_verdict.h"
#include "checker/retry_after.h"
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

// Whether a host as the URL parser gives it is an address, which needs no lookup.
bool isAddress(std::string host) {
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

EngineCheck::EngineCheck(CheckRequest request, std::uint64_t serial, std::uint64_t epoch, const CheckLimits& limits,
                         BodyBudget& budget, const std::string& userAgent)
    : m_request(std::move(request)),
      m_serial(serial),
      m_epoch(epoch),
      m_limits(limits),
      m_body(budget, serial, limits.maxBodyBytes),
      m_userAgent(userAgent) {}

std::optional<int> EngineCheck::prepare(EasyHandle spare) {
    m_easy = spare ? std::move(spare) : EasyHandle(curl_easy_init());
    if (!m_easy || !addRequestHeaders(m_headers, m_userAgent) ||
        !configureHandle(m_easy.get(), m_limits, m_errorText, m_headers.get()) ||
        curl_easy_setopt(m_easy.get(), CURLOPT_PRIVATE, this) != CURLE_OK)
        return end(VERDICT_NO_SESSION, {OutcomeKind::Error});
    // The shared parser decides what is requested: a host it will not take cannot resolve.
    const std::string url = requestUrlOf(m_request.partnerUrl);
    ParsedUrl parsed = parseUrlHandle(url, 0);
    if (parsed.error == CURLUE_OUT_OF_MEMORY) return end(VERDICT_NO_SESSION, {OutcomeKind::Error});
    if (parsed.error == CURLUE_BAD_HOSTNAME || parsed.error == CURLUE_NO_HOST ||
        (parsed.error != CURLUE_OK && !asciiHost(writtenHostOf(url))))
        return end(VERDICT_BAD_DOMAIN, {OutcomeKind::DnsNotFound});
    m_url = std::move(parsed.handle);
    if (!m_url || !aimAtResolvableHost()) {
        if (m_result.verdict == VERDICT_BAD_DOMAIN) return m_result.verdict;
        m_result.probeStatus = -1;
        return end(m_result.probeStatus, {OutcomeKind::BadUrl});
    }
    m_transfer.body = nullptr;
    return std::nullopt;
}

EasyHandle EngineCheck::takeHandle() {
    if (m_easy) curl_easy_reset(m_easy.get());
    return std::move(m_easy);
}

bool EngineCheck::aimAtResolvableHost() {
    char* host = nullptr;
    if (curl_url_get(m_url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    const std::string written(host);
    curl_free(host);
    const std::optional<std::string> name = asciiHost(written);
    if (!name) {
        end(VERDICT_BAD_DOMAIN, {OutcomeKind::DnsNotFound});
        return false;
    }
    if (*name != written && curl_url_set(m_url.get(), CURLUPART_HOST, name->c_str(), 0) != CURLUE_OK) return false;
    m_isName = !isAddress(*name);
    return curl_easy_setopt(m_easy.get(), CURLOPT_CURLU, m_url.get()) == CURLE_OK;
}

int EngineCheck::end(int verdict, Outcome outcome) {
    m_result.verdict = verdict;
    m_result.outcome = outcome;
    return verdict;
}

bool EngineCheck::aim(Mode mode) {
    if (m_transfer.mode != mode) m_attempts = 0;
    ++m_attempts;
    m_transfer.body = mode == Mode::Download ? &m_body : nullptr;
    m_transfer.startAttempt(mode);
    m_errorText[0] = '\0';
    // Each request loads the addresses afresh: the HTTP library keeps them only for a while.
    if (m_resolve && curl_easy_setopt(m_easy.get(), CURLOPT_RESOLVE, m_resolve.get()) != CURLE_OK) return false;
    return aimHandle(m_easy.get(), m_transfer);
}

bool EngineCheck::retry(CURLcode code) {
    return retryConnect(failedToConnect(code, m_transfer), m_attempts, m_limits.connectRetries);
}

EngineCheck::Next EngineCheck::finished(CURLcode code) {
    m_transfer.pauseClock(std::chrono::steady_clock::now());  // the attempt's time is added to the check's
    return m_transfer.mode == Mode::Probe ? probeFinished(code) : downloadFinished(code);
}

EngineCheck::Next EngineCheck::probeFinished(CURLcode code) {
    if (code == CURLE_COULDNT_RESOLVE_HOST) {
        if (m_lookups == 0) return Next::Lookup;
        end(VERDICT_BAD_DOMAIN, {OutcomeKind::DnsFailed});  // it resolved for the resolver, not for the library
        return Next::Done;
    }
    if (retry(code)) return Next::Retry;
    const bool answered = code == CURLE_OK || m_transfer.stoppedAfterHeaders;
    m_result.probeStatus = answered ? static_cast<int>(responseCode(m_easy.get())) : -1;
    if (m_result.probeStatus == 200 || m_result.probeStatus == 301) return Next::Download;
    if (waitOutSlowDown()) return Next::Retry;
    Outcome outcome = answered ? statusOutcome(m_result.probeStatus) : failureOutcome(code, m_transfer, m_errorText);
    if (answered && m_result.probeStatus <= 0) outcome = {OutcomeKind::BadReply};
    end(m_result.probeStatus, outcome);
    return Next::Done;
}

EngineCheck::Next EngineCheck::lookedUp(const LookupAnswer& answer) {
    ++m_lookups;
    if (answer.code == EAI_NONAME || answer.code == EAI_NODATA) {
        end(VERDICT_BAD_DOMAIN, {OutcomeKind::DnsNotFound});
        return Next::Done;
    }
    if (answer.code != 0) {
        if (m_lookups < 2) return Next::Retry;  // failed for now: asked once more
        end(VERDICT_BAD_DOMAIN, {OutcomeKind::DnsFailed});
        return Next::Done;
    }
    m_resolved = true;
    // Without the addresses in hand the library asks the resolver itself.
    if (!resolveTo(answer.addresses)) m_resolve.reset();
    return Next::Probe;
}

bool EngineCheck::resolveTo(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return false;
    std::string list;
    for (const std::string& address : addresses)
        list += (list.empty() ? "" : ",") + (address.find(':') != std::string::npos ? "[" + address + "]" : address);
    char* rawPort = nullptr;
    if (curl_url_get(m_url.get(), CURLUPART_PORT, &rawPort, CURLU_DEFAULT_PORT) != CURLUE_OK || !rawPort) return false;
    const std::string port(rawPort);
    curl_free(rawPort);
    // A redirect from http to https (or back) on the same name finds its addresses too. Entries that
    // time out ("+") keep the library's cache from holding every name of a long run.
    std::vector<std::string> ports{port};
    for (const char* other : {"80", "443"})
        if (port != other) ports.emplace_back(other);
    std::vector<std::string> names{host()};
    // A name written with a final dot may be asked for without it.
    if (names.front().size() > 1 && names.front().back() == '.')
        names.push_back(names.front().substr(0, names.front().size() - 1));
    for (const std::string& name : names) {
        for (const std::string& each : ports) {
            curl_slist* grown = curl_slist_append(m_resolve.get(), ("+" + name + ":" + each + ":" + list).c_str());
            if (!grown) return false;
            (void)m_resolve.release();  // the same list, now one item longer
            m_resolve.reset(grown);
        }
    }
    return true;
}

std::string EngineCheck::host() const {
    char* raw = nullptr;
    if (!m_url || curl_url_get(m_url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || !raw) return {};
    const std::unique_ptr<char, decltype(&curl_free)> owned(raw, curl_free);
    return raw;
}

std::string EngineCheck::server() const {
    if (!m_url) return {};
    const std::optional<UrlPlace> place = placeOf(m_url.get());
    return place ? place->server : std::string();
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
            judgePage();
            return Next::Done;
        } catch (const std::bad_alloc&) {
            download.complete = false;  // a page that cannot be held is a page not found
            m_transfer.bodyFailed = true;
        }
    }
    if (!m_transfer.stoppedAfterHeaders) download.error = m_errorText[0] ? m_errorText : curl_easy_strerror(code);
    m_body.clear();  // a page read part-way is dropped
    end(linkVerdict("", m_request.ownUrl), unreadPageOutcome(code));
    return Next::Done;
}

void EngineCheck::judgePage() {
    const std::string_view page = m_body.text();
    const int verdict = bodyVerdict(page, m_request.ownUrl);
    Outcome outcome{verdict == VERDICT_LINKED     ? OutcomeKind::Linked
                    : verdict == VERDICT_NOFOLLOW ? OutcomeKind::Nofollow
                                                  : OutcomeKind::Missing};
    // A challenge page in place of the partner's says nothing about the link.
    if (verdict != VERDICT_LINKED && looksLikeBotWall(m_result.download.headers, page))
        outcome = {OutcomeKind::Blocked};
    end(verdict, outcome);
}

Outcome EngineCheck::unreadPageOutcome(CURLcode code) const {
    if (m_transfer.bodyFailed) return {OutcomeKind::TooLarge};
    const int status = static_cast<int>(m_result.download.status);
    // A reply that came whole but is no page: its status says why.
    if (status != 0 && status != 200 && (code == CURLE_OK || m_transfer.stoppedAfterHeaders))
        return statusOutcome(status);
    if (code == CURLE_OK) return {OutcomeKind::BadReply};
    return failureOutcome(code, m_transfer, m_errorText);
}

// A server that asks to come back within a short while (429 or 503 with Retry-After) is asked once
// more after that wait, when the check's total time allows it.
bool EngineCheck::waitOutSlowDown() {
    m_retryDelay.reset();
    if (m_waitedOut || (m_result.probeStatus != 429 && m_result.probeStatus != 503)) return false;
    const std::optional<std::chrono::seconds> wait = retryAfterOf(m_transfer.headers);
    if (!wait || *wait > kLongestRetryAfter) return false;
    if (std::chrono::milliseconds(elapsedMs()) + *wait >= m_limits.totalTimeout) return false;
    m_waitedOut = true;
    --m_attempts;  // not a failed connect: it does not use up the connect retries
    m_retryDelay = *wait;
    return true;
}

long EngineCheck::elapsedMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - m_started;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
