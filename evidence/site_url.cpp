#include "evidence/site_url.h"

#include "corelib/text.h"
#include "corelib/url.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// URL parsers drop tabs and line breaks anywhere in a URL and white space around it. Other control
// bytes reach them as the HTML parser hands them over, as U+FFFD, so a raw href and a parsed one read alike.
std::string cleanedUrl(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char c : trimAsciiSpace(url)) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if ((c >= 0 && c < 0x20) || c == 0x7F)
            out.append("\xEF\xBF\xBD");
        else
            out.push_back(c);
    }
    return out;
}

// "scheme:" at the start, as in "javascript:" or "mailto:".
bool hasScheme(std::string_view s) {
    if (s.empty() || !isAsciiAlpha(s[0])) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') return true;
        if (!isAsciiAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::optional<SiteUrl> fromAuthority(std::string_view rest, bool bare) {
    const std::size_t authorityEnd = rest.find_first_of("/?#\\");
    const std::string_view authority = rest.substr(0, authorityEnd);
    // A user part has no place in a host typed without scheme; "mailto:me@example.com" is no link to a host.
    if (bare && authority.find('@') != std::string_view::npos) return std::nullopt;
    const auto parts = parseUrl("http://" + std::string(authority) + "/");
    if (!parts) return std::nullopt;
    std::string_view host = parts->host;
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty() || (bare && host.find('.') == std::string_view::npos)) return std::nullopt;
    SiteUrl url;
    url.host = host;
    if (url.host.starts_with("www.") && url.host.size() > 4) url.host.erase(0, 4);
    if (authorityEnd != std::string_view::npos) url.path = lowerAscii(rest.substr(authorityEnd));
    while (!url.path.empty() && url.path.back() == '/') url.path.pop_back();
    return url;
}

// Path of a page URL without query and fragment, lower case, "/" at least: the base for its relative links.
std::string pageFilePath(std::string_view url) {
    std::size_t start = 0;
    if (const std::size_t scheme = url.find("//"); scheme != std::string_view::npos) start = scheme + 2;
    const std::size_t pathStart = url.find_first_of("/?#", start);
    std::string_view path = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() ? std::string("/") : lowerAscii(path);
}

}  // namespace

std::optional<SiteUrl> parseSiteUrl(std::string_view raw, bool allowBareHost) {
    const std::string url = cleanedUrl(raw);
    const std::string_view s = url;
    for (std::string_view scheme : {"http://", "https://"})
        if (startsWithIgnoreCase(s, scheme)) return fromAuthority(s.substr(scheme.size()), false);
    if (s.starts_with("//")) return fromAuthority(s.substr(2), false);
    if (!allowBareHost || s.empty() || s[0] == '/' || s[0] == '.') return std::nullopt;
    // "example.com:8080" reads like a scheme too; fromAuthority accepts it only with a numeric port.
    return fromAuthority(s, true);
}

std::string siteHost(std::string_view url) {
    const auto parsed = parseSiteUrl(url, true);
    return parsed ? parsed->host : std::string();
}

std::size_t hostPartEnd(std::string_view url) {
    std::size_t start = 0;
    const std::size_t trimmed = url.find_first_not_of(" \t\n\r\f");
    if (trimmed != std::string_view::npos) start = trimmed;
    if (const std::size_t scheme = url.find("//", start); scheme != std::string_view::npos) {
        const std::size_t firstStop = url.find_first_of("/?#\\", start);
        if (firstStop == scheme) start = scheme + 2;
    }
    const std::size_t end = url.find_first_of("/?#\\", start);
    return end == std::string_view::npos ? url.size() : end;
}

OwnSite::OwnSite(std::string_view ownUrl, std::string_view pageUrl) {
    if (auto own = parseSiteUrl(ownUrl, true)) m_own = std::move(*own);
    if (auto page = parseSiteUrl(pageUrl, true)) m_page = std::move(*page);
    m_pageIsOwn = !m_own.host.empty() && m_own.host == m_page.host;
    if (m_pageIsOwn) m_pageFile = pageFilePath(cleanedUrl(pageUrl));
    if (!m_own.host.empty()) {
        m_mention = m_own.host + m_own.path;
    } else {
        m_mention = lowerAscii(trimAsciiSpace(ownUrl));
        while (!m_mention.empty() && m_mention.back() == '/') m_mention.pop_back();
    }
}

bool OwnSite::pathMatches(std::string_view path) const {
    if (m_own.path.empty() || path == m_own.path) return true;
    if (!path.starts_with(m_own.path)) return false;
    const char next = path[m_own.path.size()];
    return next == '/' || next == '?' || next == '#';
}

bool OwnSite::isOwnLink(std::string_view href) const {
    if (m_own.host.empty()) return false;
    if (const auto url = parseSiteUrl(href, true); url && url->host == m_own.host) return pathMatches(url->path);
    if (!m_pageIsOwn) return false;
    const std::string link = cleanedUrl(href);
    if (link.starts_with("//") || hasScheme(link)) return false;
    // A relative link on the own site's page: resolve against the page path (no dot segments; rare enough).
    std::string path;
    if (link.empty() || link[0] == '?' || link[0] == '#') {
        path = m_pageFile + lowerAscii(link);
    } else if (link[0] == '/') {
        path = lowerAscii(link);
    } else {
        path = m_pageFile.substr(0, m_pageFile.rfind('/') + 1) + lowerAscii(link);
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    return pathMatches(path);
}

bool OwnSite::mayBeOwnLink(std::string_view href) const {
    if (m_own.host.empty()) return false;
    if (const auto url = parseSiteUrl(href, true)) return url->host == m_own.host || m_pageIsOwn;
    return m_pageIsOwn;
}

bool OwnSite::isOutbound(std::string_view href) const {
    const auto url = parseSiteUrl(href, false);
    return url && url->host != m_page.host;
}
