#include "evidence/site_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "corelib/text.h"
#include "corelib/url.h"

namespace {

struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeChar(char c) { return isAsciiAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }
bool isSlash(char c) { return c == '/' || c == '\\'; }

// URL parsers drop tabs and line breaks anywhere in a URL and white space around it. Other control bytes
// reach them as the HTML parser hands them over, as U+FFFD, so a raw href and a parsed one read alike.
std::string cleanedUrl(std::string_view url) {
    url = trimAsciiSpace(url);
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if ((c >= 0 && c < 0x20) || c == 0x7F)
            out.append("\xEF\xBF\xBD");
        else
            out.push_back(c);
    }
    return out;
}

bool needsCleaning(std::string_view url) {
    if (url.empty()) return false;
    if (isAsciiSpace(url.front()) || isAsciiSpace(url.back())) return true;
    for (char c : url)
        if ((c >= 0 && c < 0x20) || c == 0x7F) return true;
    return false;
}

// Length of "scheme" when the text starts with "scheme:", else 0.
std::size_t schemeNameLength(std::string_view s) {
    if (s.empty() || !isAsciiAlpha(s[0])) return 0;
    std::size_t i = 1;
    while (i < s.size() && isSchemeChar(s[i])) ++i;
    return i < s.size() && s[i] == ':' ? i : 0;
}

std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw) return {};
    const std::unique_ptr<char, TextFree> text(raw);
    return std::string(raw);
}

std::string foldHost(std::string host) {
    host = lowerAscii(host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.starts_with("www.") && host.size() > 4) host.erase(0, 4);
    return host;
}

// Bytes beyond ASCII and spaces escaped, as browsers send them, and escapes in upper case, so that equivalent
// spellings compare equal.
std::string upperEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size()) {
            out.push_back('%');
            out.push_back(asciiUpper(text[++i]));
            out.push_back(asciiUpper(text[++i]));
        } else if (c >= 0x80 || c == ' ') {
            appendPercentEscape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::optional<SiteUrl> siteOf(CURLU* url) {
    const std::string scheme = lowerAscii(part(url, CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    SiteUrl site;
    // International names through IDNA here: the HTTP library's own conversion depends on the locale.
    const auto host = asciiHost(part(url, CURLUPART_HOST));
    if (!host) return std::nullopt;
    site.host = foldHost(*host);
    if (site.host.empty()) return std::nullopt;
    site.port = part(url, CURLUPART_PORT);
    if (site.port == "80" || site.port == "443") site.port.clear();
    site.path = upperEscapes(part(url, CURLUPART_PATH));
    while (!site.path.empty() && site.path.back() == '/') site.path.pop_back();
    site.query = upperEscapes(part(url, CURLUPART_QUERY));
    return site;
}

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

// Characters the parser keeps as they are in a path, a query or a fragment.
bool isPlainUrlChar(char c) {
    return isAsciiAlpha(c) || isDigit(c) || std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

// Whether a host that is all numbers is an address the parser leaves as written: four decimal parts of
// 0-255 without leading zeros. Any other all-numeric host ("127.1", "0x7f.0.0.1") it rewrites.
bool isDottedQuad(std::string_view host) {
    int parts = 0;
    for (std::size_t start = 0; start <= host.size(); ++parts) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 3 || (label.size() > 1 && label[0] == '0') ||
            !std::all_of(label.begin(), label.end(), isDigit) || std::stoi(std::string(label)) > 255)
            return false;
        start = end + 1;
    }
    return parts == 4;
}

bool isNumericLabel(std::string_view label) {
    if (label.size() > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X'))
        return std::all_of(label.begin() + 2, label.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return !label.empty() && std::all_of(label.begin(), label.end(), isDigit);
}

// The site of an absolute URL written the plain way most are, read without the parser: http(s)://host
// [:port][/path][?query][#fragment], a host of ASCII letters, digits, dots and hyphens that names no
// address other than in its usual dotted form, and nothing the parser or a browser would rewrite (no
// escapes, dot segments, back slashes, user part, white space or bytes beyond ASCII). Nothing for any
// other URL: the parser reads it. Most pages and most links to the own site are written so, and the
// parser's allocations were a tenth of a small page's record.
std::optional<SiteUrl> plainSite(std::string_view url) {
    std::size_t at;
    if (startsWithIgnoreCase(url, "http://"))
        at = 7;
    else if (startsWithIgnoreCase(url, "https://"))
        at = 8;
    else
        return std::nullopt;
    const std::size_t hostEnd = std::min(url.find_first_of(":/?#", at), url.size());
    const std::string_view host = url.substr(at, hostEnd - at);
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos ||
        !std::all_of(host.begin(), host.end(), [](char c) { return isAsciiAlpha(c) || isDigit(c) || c == '.' || c == '-'; }))
        return std::nullopt;
    bool numeric = true;
    for (std::size_t start = 0; start <= host.size() && numeric;) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        numeric = isNumericLabel(host.substr(start, end - start));
        start = end + 1;
    }
    if (numeric && !isDottedQuad(host)) return std::nullopt;
    SiteUrl site;
    std::size_t rest = hostEnd;
    if (rest < url.size() && url[rest] == ':') {
        const std::size_t portEnd = std::min(url.find_first_of("/?#", rest + 1), url.size());
        const std::string_view port = url.substr(rest + 1, portEnd - rest - 1);
        if (port.empty() || port.size() > 5 || port[0] == '0' || !std::all_of(port.begin(), port.end(), isDigit) ||
            std::stoi(std::string(port)) > 65535)
            return std::nullopt;
        if (port != "80" && port != "443") site.port = std::string(port);
        rest = portEnd;
    }
    const std::string_view tail = url.substr(rest);
    if (!std::all_of(tail.begin(), tail.end(), [](char c) { return isPlainUrlChar(c) || c == '#'; })) return std::nullopt;
    const std::string_view beforeFragment = tail.substr(0, std::min(tail.find('#'), tail.size()));
    const std::size_t question = std::min(beforeFragment.find('?'), beforeFragment.size());
    const std::string_view path = beforeFragment.substr(0, question);
    // Dot segments are resolved by the parser; "." in a name ("index.html") is not one.
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start + 1), path.size());
        const std::string_view segment = path.substr(start + 1, end - start - 1);
        if (segment == "." || segment == "..") return std::nullopt;
        start = end;
    }
    site.host = foldHost(std::string(host));
    if (site.host.empty()) return std::nullopt;
    site.path = std::string(path);
    while (!site.path.empty() && site.path.back() == '/') site.path.pop_back();
    if (question < beforeFragment.size()) site.query = std::string(beforeFragment.substr(question + 1));
    return site;
}

// An absolute http(s) URL as browsers read one: any run of slashes, back slashes among them, before the host.
std::string absoluteForm(std::string_view scheme, std::string_view rest) {
    std::size_t slashes = 0;
    while (slashes < rest.size() && isSlash(rest[slashes])) ++slashes;
    return std::string(scheme) + "://" + std::string(rest.substr(slashes));
}

// Browsers take "%2e" for "." in a dot segment.
std::string plainDotSegments(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string segment = lowerAscii(path.substr(start, end - start));
        for (std::size_t at; (at = segment.find("%2e")) != std::string::npos;) segment.replace(at, 3, ".");
        out.append(segment == "." || segment == ".." ? segment : std::string(path.substr(start, end - start)));
        if (end < path.size()) out.push_back('/');
        start = end + 1;
    }
    return out;
}

// Path and query as a browser sends them: bytes beyond ASCII and spaces escaped, the path's as UTF-8, the
// query's in the page's charset (`queryCharset`, an iconv name; empty for UTF-8).
std::string escapedTail(std::string_view tail, std::string_view queryCharset) {
    const std::size_t question = std::min(tail.find('?'), tail.size());
    std::string out;
    const std::string path = plainDotSegments(tail.substr(0, question));
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u == ' ')
            appendPercentEscape(out, u);
        else
            out.push_back(c);
    }
    if (question == tail.size()) return out;
    std::string_view query = tail.substr(question);
    std::string converted;
    if (!queryCharset.empty() && std::any_of(query.begin(), query.end(), [](char c) { return c & 0x80; }) &&
        convertFromUtf8(query, queryCharset, converted))
        query = converted;
    for (char c : query) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u == ' ')
            appendPercentEscape(out, u);
        else
            out.push_back(c);
    }
    return out;
}

// An absolute URL's scheme and authority kept, the rest escaped.
std::string escapedAbsolute(const std::string& url, std::string_view queryCharset) {
    const std::size_t authority = url.find("//") + 2;
    const std::size_t tail = std::min(url.find_first_of("/?", authority), url.size());
    return url.substr(0, tail) + escapedTail(std::string_view(url).substr(tail), queryCharset);
}

// The href in a form the parser resolves as a browser does, and whether it is absolute. Nothing when it
// names another scheme than http(s).
std::optional<std::pair<std::string, bool>> browserForm(std::string_view href, std::string_view baseScheme,
                                                        std::string_view queryCharset) {
    std::string s = cleanedUrl(href);
    s.erase(std::min(s.find('#'), s.size()));
    // Back slashes are slashes in http(s) URLs, up to the query.
    for (std::size_t i = 0; i < s.size() && s[i] != '?'; ++i)
        if (s[i] == '\\') s[i] = '/';
    if (const std::size_t length = schemeNameLength(s)) {
        const std::string scheme = lowerAscii(s.substr(0, length));
        if (scheme != "http" && scheme != "https") return std::nullopt;
        const std::string_view rest = std::string_view(s).substr(length + 1);
        // "http:page" or "http:/page" on an http page is a relative reference; only "//" names a host.
        if (!rest.starts_with("//") && scheme == baseScheme)
            return std::pair{escapedTail(rest, queryCharset), false};
        return std::pair{escapedAbsolute(absoluteForm(scheme, rest), queryCharset), true};
    }
    if (s.starts_with("//")) return std::pair{escapedAbsolute(absoluteForm(baseScheme, s), queryCharset), true};
    return std::pair{escapedTail(s, queryCharset), false};
}

std::optional<SiteUrl> resolveSite(std::string_view href, std::string_view base, std::string* resolved,
                                   std::string_view queryCharset = {}) {
    const std::size_t baseSchemeLength = schemeNameLength(base);
    if (baseSchemeLength == 0) return std::nullopt;
    const std::string baseScheme = lowerAscii(base.substr(0, baseSchemeLength));
    const auto form = browserForm(href, baseScheme, queryCharset);
    if (!form) return std::nullopt;
    ParsedUrl parsed = parseUrlHandle(form->second ? form->first : base, kParseFlags);
    if (!parsed.handle) return std::nullopt;
    if (!form->second) {
        // The parser keeps nothing of an empty reference but the base's folder: it means the base itself.
        if (!form->first.empty() &&
            curl_url_set(parsed.handle.get(), CURLUPART_URL, form->first.c_str(), kParseFlags) != CURLUE_OK)
            return std::nullopt;
        if (form->first.empty()) curl_url_set(parsed.handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    }
    auto site = siteOf(parsed.handle.get());
    if (site && resolved) {
        // Browsers write the host in lower case.
        const std::string host = lowerAscii(part(parsed.handle.get(), CURLUPART_HOST));
        curl_url_set(parsed.handle.get(), CURLUPART_HOST, host.c_str(), 0);
        *resolved = part(parsed.handle.get(), CURLUPART_URL);
    }
    return site;
}

// What a look at the written href tells, without the parser: the common case on a page is an absolute link
// with a plain host, or a relative one.
struct QuickLook {
    enum Kind { Absolute, Relative, Other, Unsure } kind = Unsure;
    std::string host;  // folded, for Absolute
};

QuickLook quickLook(std::string_view href) {
    std::string cleaned;
    if (needsCleaning(href)) {
        cleaned = cleanedUrl(href);
        href = cleaned;
    }
    std::string_view rest;
    if (const std::size_t length = schemeNameLength(href)) {
        const std::string_view scheme = href.substr(0, length);
        if (!equalsIgnoreCase(scheme, "http") && !equalsIgnoreCase(scheme, "https")) return {QuickLook::Other, {}};
        rest = href.substr(length + 1);
        // "http:page" and "http:/page" may be relative: only the parser can tell.
        if (rest.size() < 2 || !isSlash(rest[0]) || !isSlash(rest[1])) return {};
    } else if (href.size() >= 2 && isSlash(href[0]) && isSlash(href[1])) {
        rest = href;
    } else {
        return {QuickLook::Relative, {}};
    }
    while (!rest.empty() && isSlash(rest[0])) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    authority = authority.substr(0, authority.find(':'));
    for (char c : authority)
        if (!(isAsciiAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_')) return {};
    return {QuickLook::Absolute, foldHost(std::string(authority))};
}

// The own URL as it may be written in a page's text: without scheme, "www." and trailing slashes.
std::string mentionOf(std::string_view ownUrl) {
    std::string s = lowerAscii(cleanedUrl(ownUrl));
    for (std::string_view scheme : {"http://", "https://", "//"})
        if (s.starts_with(scheme)) {
            s.erase(0, scheme.size());
            break;
        }
    if (s.starts_with("www.") && s.size() > 4) s.erase(0, 4);
    s.erase(std::min(s.find('#'), s.size()));
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::optional<SiteUrl> plainSiteUrl(std::string_view url) { return plainSite(url); }

std::optional<SiteUrl> parseSiteUrl(std::string_view raw, bool allowBareHost) {
    const std::string s = cleanedUrl(raw);
    std::string absolute;
    if (startsWithIgnoreCase(s, "http://") || startsWithIgnoreCase(s, "https://")) {
        absolute = s;
    } else if (s.starts_with("//")) {
        absolute = "http:" + s;
    } else if (allowBareHost && !s.empty() && s[0] != '/' && s[0] != '.' && !namesScheme(s)) {
        const std::string_view authority = std::string_view(s).substr(0, s.find_first_of("/?#\\"));
        // A user part has no place in a host typed without scheme; "me@example.com" is no site.
        if (authority.find('@') != std::string_view::npos) return std::nullopt;
        absolute = "http://" + s;
    } else {
        return std::nullopt;
    }
    const ParsedUrl parsed = parseUrlHandle(escapedAbsolute(absolute, {}), kParseFlags);
    if (!parsed.handle) return std::nullopt;
    auto site = siteOf(parsed.handle.get());
    if (site && allowBareHost && absolute.size() == s.size() + 7 && site->host.find('.') == std::string::npos)
        return std::nullopt;  // a bare "page" or "localhost" names no site
    return site;
}

std::string siteHost(std::string_view url) {
    const auto parsed = parseSiteUrl(url, true);
    return parsed ? parsed->host : std::string();
}

std::optional<std::string> resolveHref(std::string_view href, std::string_view base) {
    std::string resolved;
    if (!resolveSite(href, base, &resolved)) return std::nullopt;
    return resolved;
}

bool pointsToOwnSite(std::string_view ownUrl, std::string_view absoluteUrl) {
    const OwnSite site(ownUrl, absoluteUrl);
    return site.isOwnLink(absoluteUrl);
}

std::size_t hostPartEnd(std::string_view url) {
    std::size_t start = 0;
    const std::size_t trimmed = url.find_first_not_of(" \t\n\r\f");
    if (trimmed != std::string_view::npos) start = trimmed;
    // Browsers read any run of slashes and back slashes after "http:" (or at the start) as the one
    // before the host: "http:///host" and "http:\\\\host" name "host".
    std::size_t slashes = start + schemeNameLength(url.substr(start));
    if (slashes > start) ++slashes;  // the ':'
    if (slashes < url.size() && isSlash(url[slashes]) &&
        (slashes > start || (slashes + 1 < url.size() && isSlash(url[slashes + 1])))) {
        while (slashes < url.size() && isSlash(url[slashes])) ++slashes;
        start = slashes;
    }
    const std::size_t end = url.find_first_of("/?#\\", start);
    return end == std::string_view::npos ? url.size() : end;
}

OwnSite::Targets OwnSite::targetsOf(std::string_view ownUrl, const std::vector<std::string>& alsoOwn) {
    // Every page of a run is matched against the same own URLs: each thread keeps the last ones read.
    struct Read {
        std::string ownUrl;
        std::vector<std::string> alsoOwn;
        Targets targets;
    };
    thread_local std::optional<Read> last;
    if (last && last->ownUrl == ownUrl && last->alsoOwn == alsoOwn) return last->targets;
    Targets read;
    const auto addTarget = [&](std::string_view url) {
        Target target;
        if (auto own = parseSiteUrl(url, true)) {
            target.url = std::move(*own);
            target.root = target.url.path.empty() && target.url.query.empty();
        }
        read.targets.push_back(std::move(target));
        if (std::string mention = mentionOf(url); !mention.empty()) read.mentions.push_back(std::move(mention));
    };
    addTarget(ownUrl);
    for (const std::string& other : alsoOwn) addTarget(other);
    last.reset();  // a copy that fails half-way leaves nothing stale
    last = Read{std::string(ownUrl), alsoOwn, read};
    return read;
}

OwnSite::OwnSite(std::string_view ownUrl, std::string_view pageUrl, const std::vector<std::string>& alsoOwn) {
    Targets own = targetsOf(ownUrl, alsoOwn);
    m_targets = std::move(own.targets);
    m_mentions = std::move(own.mentions);
    std::string page = cleanedUrl(pageUrl);
    if (schemeLength(page) == 0 && !page.empty()) page = requestUrlOf(page);
    // A plain page URL is parsed only if a link needs it resolved; its host is all most pages need.
    if (const auto plain = plainSite(page)) {
        m_pageHost = m_baseHost = plain->host;
        m_unparsedBase = std::move(page);
        return;
    }
    if (const ParsedUrl parsed = parseUrlHandle(page, kParseFlags); parsed.handle) {
        if (const auto site = siteOf(parsed.handle.get())) {
            m_base = part(parsed.handle.get(), CURLUPART_URL);
            m_pageHost = m_baseHost = site->host;
        }
    }
}

const std::string& OwnSite::base() const {
    if (!m_unparsedBase.empty()) {
        if (const ParsedUrl parsed = parseUrlHandle(m_unparsedBase, kParseFlags); parsed.handle)
            m_base = part(parsed.handle.get(), CURLUPART_URL);
        m_unparsedBase.clear();
    }
    return m_base;
}

bool OwnSite::hasBase() const { return !m_unparsedBase.empty() || !m_base.empty(); }

void OwnSite::setBase(std::string_view baseHref) {
    if (!hasBase()) return;
    std::string resolved;
    const auto site = resolveSite(baseHref, base(), &resolved, m_queryCharset);
    if (!site) return;
    m_base = std::move(resolved);
    m_baseHost = site->host;
}

bool OwnSite::isTargetHost(std::string_view host) const {
    return std::any_of(m_targets.begin(), m_targets.end(),
                       [&](const Target& t) { return !t.url.host.empty() && t.url.host == host; });
}

bool OwnSite::hasTargets() const {
    return std::any_of(m_targets.begin(), m_targets.end(), [](const Target& t) { return !t.url.host.empty(); });
}

int OwnSite::matchOf(std::string_view href) const {
    if (!mayBeOwnLink(href)) return -1;
    auto link = plainSite(href);
    if (!link) link = resolveSite(href, base(), nullptr, m_queryCharset);
    if (!link) return -1;
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        const Target& t = m_targets[i];
        if (t.url.host.empty() || link->host != t.url.host || link->port != t.url.port) continue;
        if (t.root || (link->path == t.url.path && link->query == t.url.query)) return static_cast<int>(i);
    }
    return -1;
}

bool OwnSite::mayBeOwnLink(std::string_view href) const {
    if (!hasBase() || !hasTargets()) return false;
    const QuickLook look = quickLook(href);
    switch (look.kind) {
        case QuickLook::Absolute:
            return isTargetHost(look.host);
        case QuickLook::Relative:
            return isTargetHost(m_baseHost);
        case QuickLook::Other:
            return false;
        case QuickLook::Unsure:
            break;
    }
    return true;
}

bool OwnSite::isOutbound(std::string_view href) const {
    // Without a page URL every absolute link leaves the page.
    if (!hasBase()) return parseSiteUrl(href, false).has_value();
    const QuickLook look = quickLook(href);
    switch (look.kind) {
        case QuickLook::Absolute:
            return look.host != m_pageHost;
        case QuickLook::Relative:
            return m_baseHost != m_pageHost;
        case QuickLook::Other:
            return false;
        case QuickLook::Unsure:
            break;
    }
    const auto link = resolveSite(href, base(), nullptr, m_queryCharset);
    return link && link->host != m_pageHost;
}
