/*
 * Sends a JSON text to a receiver's URL in one HTTP POST through libcurl and turns a failure into
 * a sentence for the user. postNotify prepares the handle and header list, has configure set the
 * options, runs the transfer and then judges the status; an empty result means delivered.
 * notifyReceiver names the receiver in those sentences by its host, leaving out the URL's path and
 * query.
 */
#include "corelib/curl_handles.h"
#include "corelib/url.h"
#include "history/notify.h"

namespace {

// The receiver's answer is not read; it is only let through.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Every option the POST needs; false as soon as one is refused.
bool configure(CURL* curl, const std::string& url, const std::string& json, curl_slist* headers,
               const NotifyLimits& limits, char* errorText) {
    // Setting POSTFIELDS also makes the request a POST. libcurl keeps pointers to errorText, the
    // headers and the JSON bytes, not copies, so they must stay valid through the transfer.
    return curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalMs) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size())) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.data()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody) == CURLE_OK;
}

}  // namespace

std::string notifyReceiver(const std::string& url) {
    const auto parts = parseUrl(url);
    return parts && !parts->host.empty() ? parts->host : std::string("the receiver (an unreadable URL)");
}

Failure postNotify(const std::string& url, const std::string& json, const NotifyLimits& limits) {
    EasyHandle curl(curl_easy_init());
    SlistHandle headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!curl || !headers) return "The notice could not be prepared (out of memory).";
    // Zeroed, so that an empty text after a failure shows libcurl wrote no detail; the general
    // text for the code is used then.
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string receiver = notifyReceiver(url);
    if (!configure(curl.get(), url, json, headers.get(), limits, errorText))
        return "The notice could not be prepared for " + receiver + ".";
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        return "The notice to " + receiver + " was not delivered: " +
               (*errorText ? errorText : curl_easy_strerror(code)) + ".";
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // CURLE_OK means just that an answer came. Redirects are not followed, so a 302 ends here as a
    // failure, while 204 passes.
    if (status < 200 || status > 299)
        return "The notice to " + receiver + " was not delivered: the receiver answered HTTP " +
               std::to_string(status) + ".";
    return std::nullopt;
}
