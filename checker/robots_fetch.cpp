#include "checker/robots_fetch.h"

#include <memory>

#include "checker/transfer.h"
#include "corelib/text.h"
#include "corelib/url.h"

namespace {

// A part the URL does not have is an error to libcurl, so it comes back empty just as a real
// failure does; the callers choose what that means.
std::optional<std::string> partOf(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
    const std::unique_ptr<char, decltype(&curl_free)> owned(raw, curl_free);
    return std::string(raw);
}

}  // namespace

std::optional<UrlPlace> placeOf(std::string_view url) {
    const ParsedUrl parsed = parseUrlHandle(url, 0);
    if (!parsed.handle) return std::nullopt;
    return placeOf(parsed.handle.get());
}

std::optional<UrlPlace> placeOf(CURLU* handle) {
    const auto scheme = partOf(handle, CURLUPART_SCHEME);
    const auto host = partOf(handle, CURLUPART_HOST);
    const auto port = partOf(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    UrlPlace place{lowerAscii(*scheme) + "://" + lowerAscii(*host) + ":" + *port,
                   partOf(handle, CURLUPART_PATH).value_or("/")};
    if (const auto query = partOf(handle, CURLUPART_QUERY)) place.pathAndQuery += "?" + *query;
    return place;
}

RobotsTxtEvidence robotsEvidence(const RobotsFile& file, std::string_view requestUrl, std::string_view finalUrl) {
    if (!file.read) return {std::string(ROBOTS_UNKNOWN), file.status};
    // Most servers have no file, or one that closes nothing: no page URL needs reading then.
    if (file.rules.allowsEverything()) return robotsVerdict(file.rules, file.status, {});
    // A crawler asks for the page, and for where it was sent on the same server, each against the file.
    std::vector<std::string> paths;
    if (const auto asked = placeOf(requestUrl)) paths.push_back(asked->pathAndQuery);
    if (const auto found = finalUrl.empty() ? std::nullopt : placeOf(finalUrl);
        found && found->server == file.server && (paths.empty() || found->pathAndQuery != paths.front()))
        paths.push_back(found->pathAndQuery);
    return robotsVerdict(file.rules, file.status, paths);
}

// The limits and the user agent are kept by reference and must outlive this object.
RobotsFetch::RobotsFetch(std::string server, const CheckLimits& limits, const std::string& userAgent)
    : m_server(std::move(server)), m_limits(limits), m_userAgent(userAgent) {}

bool RobotsFetch::prepare(const curl_slist* addresses) {
    m_easy.reset(curl_easy_init());
    if (!m_easy || !addRequestHeaders(m_headers, m_userAgent) ||
        !configureRequest(m_easy.get(), m_limits, m_errorText, m_headers.get()))
        return false;
    // Copies the entries, so the caller's list need not outlive this call. The copy stays in
    // m_resolve because libcurl uses the list itself, not a copy, during the transfer.
    for (const curl_slist* item = addresses; item; item = item->next) {
        curl_slist* grown = curl_slist_append(m_resolve.get(), item->data);
        if (!grown) return false;
        (void)m_resolve.release();  // the same list, now one item longer
        // Without the release above, this would free the very nodes that grown begins with.
        m_resolve.reset(grown);
    }
    CURL* easy = m_easy.get();
    const std::string url = m_server + "/robots.txt";
    return curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAXREDIRS, m_limits.robotsRedirects) == CURLE_OK &&
           // Queueing for a connection counts here: the checks of the server wait, and none waits long.
           curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.robotsTimeout.count())) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
           (!m_resolve || curl_easy_setopt(easy, CURLOPT_RESOLVE, m_resolve.get()) == CURLE_OK);
}

// Returning less than was delivered makes libcurl end the transfer with CURLE_WRITE_ERROR. The
// flags record why, so that finished can tell a deliberate stop from a failure.
size_t RobotsFetch::onBody(char* data, size_t size, size_t count, void* self) noexcept {
    auto& fetch = *static_cast<RobotsFetch*>(self);
    long status = 0;
    curl_easy_getinfo(fetch.m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // The status says it all for a file that is not there or cannot be given.
    if (status / 100 != 2) {
        fetch.m_stopped = true;
        return 0;
    }
    try {
        if (!fetch.m_reader.feed({data, size * count})) {
            fetch.m_stopped = true;
            return 0;
        }
    } catch (...) {
        // An exception must not pass through libcurl's C frames, so it becomes a flag.
        fetch.m_failed = true;
        return 0;
    }
    return size * count;
}

RobotsFile RobotsFetch::finished(CURLcode code) {
    // Starts with read as false, so each early return below that does not set it reports an
    // unknown file.
    RobotsFile file{m_server};
    long status = 0;
    if (m_easy) curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    file.status = static_cast<int>(status);
    // More than five redirects: the file counts as unavailable (RFC 9309, 2.3.1.2).
    if (code == CURLE_TOO_MANY_REDIRECTS) {
        file.read = true;
        return file;
    }
    // A write error counts as a proper end only if onBody asked for it; what the reader took until
    // then is still used.
    const bool ended = code == CURLE_OK || (code == CURLE_WRITE_ERROR && m_stopped);
    if (!ended || m_failed || status == 0) return file;
    if (status / 100 == 2) {
        file.rules = m_reader.finish();
        file.read = true;
    } else {
        // 4xx: no file, every page may be crawled; 429 and 5xx say nothing of the file.
        file.read = status != 429 && status < 500;
    }
    return file;
}
