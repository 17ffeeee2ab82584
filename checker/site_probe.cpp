#include "checker/site_probe.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "checker/connect_retry.h"
#include "checker/curl_handles.h"
#include "checker/host.h"
#include "checker/link_verdict.h"
#include "checker/page_text.h"
#include "corelib/checker_protocol.h"
#include "corelib/CCore.h"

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

// The process's one set of network objects. Whoever empties a slot releases what it held.
struct Slots {
    std::unique_ptr<CCore> core;
    EasyHandle session;
    UrlHandle connection;  // where the current request goes
    HeaderList request;    // the current request's own headers
    CheckLimits limits;
    char errorText[CURL_ERROR_SIZE] = {};
};
Slots slots;

enum class Mode { Probe, Download };

// The state of one request as the HTTP library's callbacks see it.
struct Transfer {
    explicit Transfer(Mode m, std::string* downloadBody = nullptr) : mode(m), body(downloadBody) {}

    Mode mode;
    std::string* body;  // the download's body; the probe keeps none
    int status = 0;     // of the reply whose headers are coming in
    bool hasLocation = false;
    std::string headers;
    std::vector<std::string> locations;  // each redirect's target, as the replies gave them
    bool stoppedAfterHeaders = false;
    bool truncated = false;
    // Set from the start of an attempt (and of each redirect hop) until a connection is up, so a
    // time-out can be told apart as a connect failure.
    bool awaitingConnection = true;

    void startAttempt() {
        status = 0;
        hasLocation = false;
        headers.clear();
        locations.clear();
        stoppedAfterHeaders = false;
        truncated = false;
        awaitingConnection = true;
        if (body) body->clear();
    }
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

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

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t.status = statusOfLine(line);
        t.hasLocation = false;
        t.headers.clear();
    } else if (startsWithNoCase(line, "location:")) {
        t.hasLocation = true;
        if (t.mode == Mode::Download && t.locations.size() < MAX_RECORDED_REDIRECTS) {
            std::string_view target = line.substr(9);
            while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
            while (!target.empty() && (target.back() == '\r' || target.back() == '\n' || target.back() == ' '))
                target.remove_suffix(1);
            try {
                t.locations.emplace_back(target);
            } catch (...) {
                return 0;
            }
        }
    }
    if (t.headers.size() + line.size() > MAX_HEADER_BYTES) return 0;
    try {
        t.headers.append(line);
    } catch (...) {
        return 0;
    }
    if (line != "\r\n" && line != "\n") return line.size();

    if (t.status >= 100 && t.status < 200) return line.size();  // an interim reply; the real one follows
    if (wantsBody(t)) {
        // A redirect that is followed needs a new connection for its next hop.
        if (t.status != 200) t.awaitingConnection = true;
        return line.size();
    }
    t.stoppedAfterHeaders = true;
    return 0;  // ends the transfer here: the status is known and the body stays unread
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!t.body || t.status != 200) return 0;
    std::string& body = *t.body;
    const std::size_t cap = slots.limits.maxBodyBytes;
    try {
        if (body.empty()) {
            // Sized once from the announced length, so a large page is never copied while it grows.
            curl_off_t announced = -1;
            curl_easy_getinfo(slots.session.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0) body.reserve(std::min(static_cast<std::size_t>(announced), cap));
        }
        const std::size_t room = cap - body.size();
        if (length > room) {
            body.append(data, room);
            t.truncated = true;
            return 0;  // the cap is reached: stop reading, keep what came
        }
        body.append(data, length);
    } catch (...) {
        return 0;
    }
    return length;
}

int onRequestReady(void* user, char*, char*, int, int) noexcept {
    static_cast<Transfer*>(user)->awaitingConnection = false;
    return CURL_PREREQFUNC_OK;
}

bool failedToConnect(CURLcode code, const Transfer& t) {
    return code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && t.awaitingConnection);
}

// The first CA source the curl tool would take from the environment, or nothing.
const char* caBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

bool setUpSession(CURL* easy, const CheckLimits& limits) {
    bool ok =
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, slots.errorText) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count())) ==
            CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeout.count())) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, WEB_PROTOCOLS) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, WEB_PROTOCOLS) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, limits.maxRedirects) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        // No connection outlives the operation that opened it.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onRequestReady) == CURLE_OK;
    if (const char* bundle = caBundleFromEnvironment()) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, bundle) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    return ok;
}

std::string_view headerName(std::string_view line) { return line.substr(0, line.find(':') + 1); }

// Adds `line` unless the list already holds a header of that name.
bool addHeaderIfNew(HeaderList& list, const char* line) {
    const std::string_view name = headerName(line);
    for (const curl_slist* item = list.get(); item; item = item->next)
        if (name.size() == headerName(item->data).size() && startsWithNoCase(item->data, name)) return true;
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown) return false;
    (void)list.release();  // the same list, now one item longer
    list.reset(grown);
    return true;
}

// Fills the connection and request slots for a GET of `partnerUrl` and hands them to the session.
bool openRequest(const std::string& partnerUrl, Transfer& t) {
    CURL* easy = slots.session.get();
    UrlHandle target(curl_url());
    if (!target || curl_url_set(target.get(), CURLUPART_URL, requestUrlOf(partnerUrl).c_str(), 0) != CURLUE_OK)
        return false;
    slots.connection = std::move(target);
    if (curl_easy_setopt(easy, CURLOPT_CURLU, slots.connection.get()) != CURLE_OK) return false;

    HeaderList headers;
    for (const char* line : REQUEST_HEADERS)
        if (!addHeaderIfNew(headers, line)) return false;
    slots.request = std::move(headers);
    const long follow = t.mode == Mode::Download ? 1L : 0L;
    return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, slots.request.get()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t) == CURLE_OK;
}

CURLcode sendRequest(Transfer& t) {
    CURLcode code = CURLE_OK;
    retryConnect(
        [&] {
            t.startAttempt();
            slots.errorText[0] = '\0';
            code = curl_easy_perform(slots.session.get());
            return failedToConnect(code, t);
        },
        slots.limits.connectRetries, slots.limits.connectRetryDelay);
    return code;
}

long responseCode() {
    long status = 0;
    curl_easy_getinfo(slots.session.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string effectiveUrl() {
    const char* url = nullptr;
    curl_easy_getinfo(slots.session.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
}

}  // namespace

bool openSession(const CheckLimits& limits) {
    slots.core = std::make_unique<CCore>();
    slots.limits = limits;
    EasyHandle session(curl_easy_init());
    if (!session || !setUpSession(session.get(), limits)) return false;
    slots.session = std::move(session);
    return true;
}

int probeStatus(const std::string& partnerUrl) {
    Transfer t(Mode::Probe);
    int status = -1;
    if (slots.session && openRequest(partnerUrl, t)) {
        const CURLcode code = sendRequest(t);
        if (code == CURLE_OK || t.stoppedAfterHeaders) status = static_cast<int>(responseCode());
    }
    closeRequest();
    return status;
}

std::string fetchPage(const std::string& partnerUrl, Download& download) {
    download = Download{};
    Transfer t(Mode::Download, &download.body);
    std::string page;
    if (slots.session && openRequest(partnerUrl, t)) {
        const CURLcode code = sendRequest(t);
        download.status = responseCode();
        download.finalUrl = effectiveUrl();
        download.headers = std::move(t.headers);
        download.redirects = std::move(t.locations);
        download.truncated = t.truncated;
        download.complete = download.status == 200 && (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.truncated));
        if (download.complete) {
            page = pageTextOf(download.body);
        } else {
            if (!t.stoppedAfterHeaders)
                download.error = slots.errorText[0] ? slots.errorText : curl_easy_strerror(code);
            std::string().swap(download.body);  // a page read part-way is dropped
        }
    }
    closeRequest();
    return page;
}

SiteCheck checkSite(const std::string& partnerUrl, const std::string& ownUrl) {
    SiteCheck check;
    check.host = hostOf(partnerUrl);
    check.address = resolveHost(check.host);
    if (check.address == UNRESOLVED_HOST) {
        check.verdict = VERDICT_BAD_DOMAIN;
        return check;
    }
    check.probeStatus = probeStatus(partnerUrl);
    if (check.probeStatus != 200 && check.probeStatus != 301) {
        check.verdict = check.probeStatus;
        return check;
    }
    check.pageText = fetchPage(partnerUrl, check.download);
    check.verdict = linkVerdict(check.pageText, ownUrl);
    return check;
}

bool closeRequest() {
    CURL* easy = slots.session.get();
    bool ok = true;
    if (slots.request) {
        if (easy) ok = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr) == CURLE_OK;
        slots.request.reset();
    }
    if (slots.connection) {
        if (easy) ok = curl_easy_setopt(easy, CURLOPT_CURLU, nullptr) == CURLE_OK && ok;
        slots.connection.reset();
    }
    return ok;
}

bool releaseAll() {
    slots.core.reset();
    const bool ok = closeRequest();
    slots.session.reset();  // closes whatever connection the handle still keeps
    return ok;
}
