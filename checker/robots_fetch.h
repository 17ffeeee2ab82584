#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/check_limits.h"
#include "corelib/curl_handles.h"
#include "evidence/robots_txt.h"

// What became of one partner server's robots.txt.
struct RobotsFile {
    std::string server;      // "scheme://host:port", host in lower case
    bool read = false;       // false: unknown (no reply, 5xx, 429), nothing can be said
    int status = 0;          // of the final reply; 0 when none came
    RobotsRules rules = {};  // none (everything allowed) for a file that is not there
};

// The server a URL is fetched from ("scheme://host:port", the default port written out) and its path
// with the query; nothing when the URL parser refuses the URL.
struct UrlPlace {
    std::string server;
    std::string pathAndQuery;
};
std::optional<UrlPlace> placeOf(std::string_view url);
std::optional<UrlPlace> placeOf(CURLU* parsed);

// What the file says of a page asked for at `requestUrl` and found at `finalUrl` (after redirects); the
// final URL counts only on the same server.
RobotsTxtEvidence robotsEvidence(const RobotsFile& file, std::string_view requestUrl, std::string_view finalUrl);

// The one request for a server's robots.txt: read as it arrives, at most kMaxRobotsBytes of it.
class RobotsFetch {
public:
    RobotsFetch(std::string server, const CheckLimits& limits, const std::string& userAgent);
    RobotsFetch(const RobotsFetch&) = delete;
    RobotsFetch& operator=(const RobotsFetch&) = delete;

    // Sets the handle up to ask the server for /robots.txt at `addresses` (CURLOPT_RESOLVE entries; the
    // check's, so that no name is looked up twice); false when the library refused.
    bool prepare(const curl_slist* addresses);
    CURL* easy() const { return m_easy.get(); }
    const std::string& server() const { return m_server; }
    // What the file says, once the transfer ended with `code`; a failure to set it up is an unknown file.
    RobotsFile finished(CURLcode code);

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self) noexcept;

    std::string m_server;
    const CheckLimits& m_limits;
    const std::string& m_userAgent;
    RobotsReader m_reader;
    bool m_stopped = false;  // the body was not wanted, or not beyond the limit: ended on purpose
    bool m_failed = false;   // memory ran out while reading
    SlistHandle m_headers;
    SlistHandle m_resolve;
    char m_errorText[CURL_ERROR_SIZE] = {};
    EasyHandle m_easy;  // last, so it goes first
};
