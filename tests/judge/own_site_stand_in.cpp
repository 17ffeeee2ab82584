/*
 * Decides whether a link leads to an own URL by reducing both to host, path and query and
 * comparing those. A URL that does not parse or is neither http nor https matches nothing. Port
 * and fragment are not read, so they play no part.
 */
#include "tests/judge/own_site_stand_in.h"

#include <optional>
#include <string>

#include "corelib/text.h"
#include "corelib/url.h"

namespace {

struct Folded {
    std::string host, path, query;
};

std::string partOf(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

std::optional<Folded> fold(std::string_view url) {
    const std::string text = schemeLength(url) ? std::string(url) : "http://" + std::string(url);
    const ParsedUrl parsed = parseUrlHandle(text, CURLU_NON_SUPPORT_SCHEME);
    if (!parsed.handle) return std::nullopt;
    const std::string scheme = lowerAscii(partOf(parsed.handle.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    Folded f{lowerAscii(partOf(parsed.handle.get(), CURLUPART_HOST)), partOf(parsed.handle.get(), CURLUPART_PATH),
             partOf(parsed.handle.get(), CURLUPART_QUERY)};
    if (f.host.starts_with("www.")) f.host.erase(0, 4);
    // "/blog/" becomes "/blog" and the root "/" becomes empty, which together with an empty query
    // pointsToOwnSite takes for a whole site.
    if (!f.path.empty() && f.path.back() == '/') f.path.pop_back();
    return f;
}

}  // namespace

bool pointsToOwnSite(std::string_view ownUrl, std::string_view absoluteUrl) {
    const auto own = fold(ownUrl);
    const auto link = fold(absoluteUrl);
    if (!own || !link || own->host.empty() || own->host != link->host) return false;
    if (own->path.empty() && own->query.empty()) return true;
    return own->path == link->path && own->query == link->query;
}
