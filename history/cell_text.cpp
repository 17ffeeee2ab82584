/*
 * Turns the raw bytes of a list cell into UTF-8, and cuts a partner cell down to its host by way
 * of the same conversion.
 */
#include "history/cell_text.h"

#include "corelib/text.h"
#include "corelib/url.h"

std::string utf8Text(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string text;
    if (!convertToUtf8(bytes, "GB18030", text)) text = validUtf8(bytes);
    return text;
}

std::string partnerHost(std::string_view url) {
    const std::string text(trimAsciiSpace(url));
    // A cell without a scheme, such as a.example/x, gets one first so that it parses as a URL with
    // a host.
    const auto parts = parseUrl(schemeLength(text) ? text : "http://" + text);
    return utf8Text(parts && !parts->host.empty() ? std::string_view(parts->host) : std::string_view(text));
}
