#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "corelib/curl_handles.h"

// Every part of the program reads URLs the way the checker's HTTP library requests them: one parser
// (libcurl's) decides both what is fetched and what is reported or opened.

struct UrlParts {
    std::string scheme;  // lower case
    std::string user;    // empty when there is none
    std::string host;    // lower case; an IPv6 literal without its brackets
    std::string port;    // as written, empty when none is given
    std::string url;     // the whole URL as the parser writes it back
};

// The parser's handle for an absolute URL ("scheme://..."), or why it refused the text. A zero byte
// is refused (CURLUE_MALFORMED_INPUT) instead of ending the text early, and an empty authority
// ("http:///x") has no host (CURLUE_NO_HOST). `flags` are curl_url_set's.
struct ParsedUrl {
    UrlHandle handle;  // empty when refused
    CURLUcode error = CURLUE_OK;
};
ParsedUrl parseUrlHandle(std::string_view url, unsigned int flags);

// The parts of an absolute URL ("scheme://..."); nothing when the parser refuses it.
std::optional<UrlParts> parseUrl(std::string_view url);

// Length of a leading "scheme://" (any scheme, any letter case), or 0 when the URL names none.
std::size_t schemeLength(std::string_view url);

// Whether the text starts with a scheme and its colon, as "mailto:" or "javascript:" do. A colon
// followed by a digit is a port ("host:8080/x"), no scheme.
bool namesScheme(std::string_view text);

// The URL that is actually requested for a partner URL: one without a scheme is taken as
// "http://" + the text, and blanks (which cannot stand on a request line) become "%20".
std::string requestUrlOf(std::string_view partnerUrl);

// The host of a URL as written between "//" and the path, without user and port, whether or not the
// parser takes it. Empty when there is none.
std::string_view writtenHostOf(std::string_view url);

// A host name as the resolver and browsers take it: ASCII as it is, international names (UTF-8) in
// their ASCII form through IDNA (libidn2, independent of the process's locale). Nothing when the name
// is not UTF-8 or IDNA refuses it.
std::optional<std::string> asciiHost(std::string_view host);
