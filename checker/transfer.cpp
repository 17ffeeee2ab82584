#include "checker/transfer.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "corelib/text.h"

namespace {

constexpr const char* REQUEST_HEADERS[] = {
    "Accept: */*",
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)",
};
constexpr const char* WEB_PROTOCOLS = "http,https";
// Redirect targets kept for the evidence record; the chain itself is limited by CheckLimits.
constexpr std::size_t MAX_RECORDED_REDIRECTS = 32;
// Response headers beyond this are not a web page worth waiting for.
constexpr std::size_t MAX_HEADER_BYTES = 256 * 1024;

int statusOfLine(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int status = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// Decides, once a reply's headers are in, whether its body is wanted at all.
bool wantsBody(const Transfer& t) {
    if (t.mode == Mode::Probe) return false;
    return t.status == 200 || (t.status / 100 == 3 && t.hasLocation);
}

bool recordLocation(Transfer& t, std::string_view line) {
    t.hasLocation = true;
    if (t.mode != Mode::Download || t.locations.size() >= MAX_RECORDED_REDIRECTS) return true;
    std::string_view target = line.substr(9);
    while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
    while (!target.empty() && (target.back() == '\r' || target.back() == '\n' || target.back() == ' '))
        target.remove_suffix(1);
    try {
        t.locations.emplace_back(target);
    } catch (...) {
        return false;
    }
    return true;
}

bool isChunked(std::string_view headers) {
    for (std::size_t start = 0; start < headers.size();) {
        const std::size_t end = std::min(headers.find('\n', start), headers.size());
        const std::string_view line = headers.substr(start, end - start);
        if (startsWithIgnoreCase(line, "transfer-encoding:") && lowerAscii(line).find("chunked") != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}

// Whether the probe reads its reply's body to keep the connection: only a small one that is coming
// now, as the owner learns through a notice (it keeps the time).
bool startDrain(Transfer& t, curl_off_t announced) {
    if (t.mode != Mode::Probe || !t.notices) return false;
    const bool small = announced > 0 && static_cast<std::size_t>(announced) <= PROBE_DRAIN_BYTES;
    if (!small && !(announced < 0 && isChunked(t.headers))) return false;
    try {
        t.notices->push_back(&t);
    } catch (...) {
        return false;
    }
    t.drainUntil = Transfer::Clock::now() + PROBE_DRAIN_TIME;
    t.drained = 0;
    return true;
}

size_t drain(Transfer& t, size_t length) {
    t.drained += length;
    if (t.drained > PROBE_DRAIN_BYTES || Transfer::Clock::now() > *t.drainUntil) return 0;
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t.status = statusOfLine(line);
        t.hasLocation = false;
        t.headers.clear();
    } else if (startsWithIgnoreCase(line, "location:") && !recordLocation(t, line)) {
        return 0;
    }
    if (t.headers.size() + line.size() > MAX_HEADER_BYTES) return 0;
    try {
        t.headers.append(line);
    } catch (...) {
        return 0;
    }
    if (line != "\r\n" && line != "\n") return line.size();

    if (t.status >= 100 && t.status < 200) return line.size();  // an interim reply; the real one follows
    if (wantsBody(t)) return line.size();
    // With no body to leave unread the reply ends cleanly, and its connection stays for the download.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced == 0)
        return line.size();
    t.stoppedAfterHeaders = true;  // the status is known; the body is not wanted
    if (startDrain(t, announced)) return line.size();
    return 0;  // ends the transfer here, and with it the connection
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (t.drainUntil) return drain(t, length);
    if (!t.body || t.status != 200) return 0;
    curl_off_t announced = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    switch (t.body->append(data, length, announced)) {
        case HeldBody::Append::Done:
            return length;
        case HeldBody::Append::Waiting:
            // A pause nobody hears of would never end: without the notice the body is given up.
            try {
                if (t.notices) t.notices->push_back(&t);
            } catch (...) {
                t.notices = nullptr;
            }
            if (!t.notices) {
                t.bodyFailed = true;
                return 0;
            }
            t.waitingForBudget = true;
            t.pauseClock(Transfer::Clock::now());
            return CURL_WRITEFUNC_PAUSE;
        case HeldBody::Append::CapReached:
            t.truncated = true;
            return 0;  // stop reading, keep what came
        case HeldBody::Append::Failed:
            t.bodyFailed = true;
            return 0;
    }
    return 0;
}

int onRequestReady(void* user, char*, char*, int, int) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    t.awaitingConnection = false;
    t.startClock(Transfer::Clock::now());  // on a kept connection, the attempt's clock starts here
    return CURL_PREREQFUNC_OK;
}

// A new connection: the attempt's first, or the next hop of a redirect whose own connection could
// not be kept.
int onSocketReady(void* user, curl_socket_t, curlsocktype) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    t.awaitingConnection = true;
    t.startClock(Transfer::Clock::now());
    return CURL_SOCKOPT_OK;
}

// A redirect's next hop on another host looks its name up before it connects.
int onResolverStart(void*, void*, void* user) noexcept {
    static_cast<Transfer*>(user)->awaitingConnection = true;
    return 0;
}

// The first CA source the curl tool would take from the environment, or nothing.
const char* caBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

std::string_view headerName(std::string_view line) { return line.substr(0, line.find(':') + 1); }

}  // namespace

void Transfer::startAttempt(Mode m) {
    mode = m;
    status = 0;
    hasLocation = false;
    headers.clear();
    locations.clear();
    stoppedAfterHeaders = false;
    truncated = false;
    bodyFailed = false;
    waitingForBudget = false;
    drainUntil.reset();
    drained = 0;
    awaitingConnection = true;
    outOfTime = false;
    // The time spent so far stays: the clock goes on when this attempt's connection starts.
    m_clockStarted = false;
    m_runningSince.reset();
    if (body) body->clear();
}

void Transfer::startClock(Clock::time_point now) {
    if (m_clockStarted) return;
    m_clockStarted = true;
    m_runningSince = now;
}

void Transfer::pauseClock(Clock::time_point now) {
    if (!m_runningSince) return;
    m_spent += now - *m_runningSince;
    m_runningSince.reset();
}

void Transfer::resumeClock(Clock::time_point now) {
    if (m_clockStarted && !m_runningSince) m_runningSince = now;
}

Transfer::Clock::duration Transfer::spent(Clock::time_point now) const {
    return m_spent + (m_runningSince ? now - *m_runningSince : Clock::duration{});
}

bool configureRequest(CURL* easy, const CheckLimits& limits, char* errorBuffer, curl_slist* headers) {
    const auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(d.count()); };
    bool ok =
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms(limits.connectTimeout)) == CURLE_OK &&
        // The total time is the engine's to keep: libcurl's would run on while a transfer is
        // queued for a connection or paused for the body budget.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeout.count())) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, WEB_PROTOCOLS) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, WEB_PROTOCOLS) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, limits.maxRedirects) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    if (const char* bundle = caBundleFromEnvironment()) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, bundle) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    return ok;
}

bool configureHandle(CURL* easy, const CheckLimits& limits, char* errorBuffer, curl_slist* headers) {
    return configureRequest(easy, limits, errorBuffer, headers) &&
           curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onRequestReady) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocketReady) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, onResolverStart) == CURLE_OK;
}

bool aimHandle(CURL* easy, Transfer& t) {
    t.easy = easy;
    const long follow = t.mode == Mode::Download ? 1L : 0L;
    return curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &t) == CURLE_OK;
}

bool failedToConnect(CURLcode code, const Transfer& t) {
    if (t.outOfTime) return false;
    return code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && t.awaitingConnection);
}

bool addRequestHeaders(SlistHandle& list, const std::string& userAgent) {
    std::vector<std::string> lines;
    if (!userAgent.empty()) lines.push_back("User-Agent: " + userAgent);
    lines.insert(lines.end(), std::begin(REQUEST_HEADERS), std::end(REQUEST_HEADERS));
    for (const std::string& text : lines) {
        const char* line = text.c_str();
        const std::string_view name = headerName(line);
        bool present = false;
        for (const curl_slist* item = list.get(); item && !present; item = item->next)
            present = name.size() == headerName(item->data).size() && startsWithIgnoreCase(item->data, name);
        if (present) continue;
        curl_slist* grown = curl_slist_append(list.get(), line);
        if (!grown) return false;
        (void)list.release();  // the same list, now one item longer
        list.reset(grown);
    }
    return true;
}
