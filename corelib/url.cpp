#include "corelib/url.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <memory>

#include "corelib/curl_handles.h"
#include "corelib/text.h"

namespace {

struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextFree>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeChar(char c) { return isAsciiAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }

// A part of the URL, or empty text when it has none.
std::string part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK) return {};
    // libcurl allocated the text, so it must go back through curl_free, even if copying it throws.
    const CurlText text(raw);
    return raw ? std::string(raw) : std::string();
}

}  // namespace

ParsedUrl parseUrlHandle(std::string_view text, unsigned int flags) {
    const std::size_t authority = schemeLength(text);
    // The parser would take "http:///etc/x" for "http://etc/x"; no host is no host. A zero byte would
    // end the text it is handed early, so that what it reads is not what was given.
    if (authority == 0 || text.find('\0') != std::string_view::npos) return {nullptr, CURLUE_MALFORMED_INPUT};
    if (text.substr(authority, 1) == "/") return {nullptr, CURLUE_NO_HOST};
    UrlHandle url(curl_url());
    if (!url) return {nullptr, CURLUE_OUT_OF_MEMORY};
    const CURLUcode error = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags);
    if (error != CURLUE_OK) return {nullptr, error};
    return {std::move(url), CURLUE_OK};
}

std::optional<UrlParts> parseUrl(std::string_view text) {
    // Any scheme is read; whether it is one to fetch or open is the caller's decision.
    const ParsedUrl parsed = parseUrlHandle(text, CURLU_NON_SUPPORT_SCHEME);
    if (!parsed.handle) return std::nullopt;
    CURLU* const url = parsed.handle.get();
    UrlParts parts;
    parts.scheme = lowerAscii(part(url, CURLUPART_SCHEME));
    parts.user = part(url, CURLUPART_USER);
    parts.host = lowerAscii(part(url, CURLUPART_HOST));
    // "[::1]" becomes "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    parts.port = part(url, CURLUPART_PORT);
    parts.url = part(url, CURLUPART_URL);
    return parts;
}

std::size_t schemeLength(std::string_view url) {
    if (url.empty() || !isAsciiAlpha(url[0])) return 0;
    std::size_t i = 1;
    while (i < url.size() && isSchemeChar(url[i])) ++i;
    return url.substr(i, 3) == "://" ? i + 3 : 0;
}

bool namesScheme(std::string_view text) {
    if (text.empty() || !isAsciiAlpha(text[0])) return false;
    std::size_t i = 1;
    while (i < text.size() && isSchemeChar(text[i])) ++i;
    // "mailto:x" passes and "host:8080" does not; a colon at the very end counts as a scheme's.
    return i < text.size() && text[i] == ':' && !(i + 1 < text.size() && isDigit(text[i + 1]));
}

std::string requestUrlOf(std::string_view partnerUrl) {
    std::string url = schemeLength(partnerUrl) == 0 ? "http://" : "";
    url.reserve(url.size() + partnerUrl.size());
    for (char c : partnerUrl) {
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

std::string_view writtenHostOf(std::string_view url) {
    const std::size_t scheme = schemeLength(url);
    if (scheme == 0) return {};
    std::string_view rest = url.substr(scheme);
    // The path goes first, so that an "@" or ":" inside it is not taken for a user or port mark.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // An IPv6 literal keeps its brackets and loses its port.
    const std::size_t portFrom = rest.starts_with('[') ? rest.find(']') : 0;
    // In "[::1]:80" the search starts at the bracket, at 4, so the colon found is the port's and
    // not one of the address. With no closing bracket the text stays whole.
    if (portFrom != std::string_view::npos) rest = rest.substr(0, rest.find(':', portFrom));
    return rest;
}

std::optional<std::string> asciiHost(std::string_view host) {
    if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(host);
    if (!isValidUtf8(host)) return std::nullopt;
    const std::string name(host);
    // The first mode that accepts the name wins. Nontransitional comes first because it keeps
    // letters such as "ß", which the transitional one turns into "ss".
    for (int flags : {IDN2_NONTRANSITIONAL, IDN2_TRANSITIONAL}) {
        char* ace = nullptr;
        if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()), reinterpret_cast<uint8_t**>(&ace),
                           flags) == IDN2_OK) {
            std::string converted(ace);
            idn2_free(ace);
            return converted;
        }
    }
    return std::nullopt;
}
