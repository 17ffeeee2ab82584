#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A URL folded for "is this the same site": host in lower case (IDNA as punycode) without a leading "www."
// or trailing dots, the port only when it is not the scheme's default, the path as written (its case kept,
// dot segments removed, trailing slashes dropped, percent escapes in upper case) and the query. The
// scheme and the fragment do not take part.
struct SiteUrl {
    std::string host;
    std::string port;   // empty for none or a default one (80, 443)
    std::string path;   // "" for the root
    std::string query;  // without its '?'

    bool operator==(const SiteUrl&) const = default;
};

// http(s)://host/..., //host/... and, with allowBareHost, host/... as URL lists write it. A bare host needs a dot
// ("example.com", "www.example.com:8080/x") so that "mailto:..." or "page" are not taken for hosts.
std::optional<SiteUrl> parseSiteUrl(std::string_view url, bool allowBareHost);

// The same for an absolute http(s) URL written the plain way (see site_url.cpp), read without the URL
// parser; nothing for any other URL, which only the parser can read.
std::optional<SiteUrl> plainSiteUrl(std::string_view url);

// Folded host of a URL as above (bare hosts allowed); empty when it names none.
std::string siteHost(std::string_view url);

// An href resolved as a browser resolves it against an absolute http(s) base: tabs and line breaks dropped,
// back slashes read as slashes, dot segments removed, the fragment dropped. Nothing when it names no http(s)
// URL (mailto:, javascript:, a host the parser refuses).
std::optional<std::string> resolveHref(std::string_view href, std::string_view base);

// Whether an absolute URL points to the own site: same host (scheme, "www.", host case folded) and port;
// an own URL that is a site root matches every link to that host, otherwise path (trailing slashes
// folded) and query must match.
bool pointsToOwnSite(std::string_view ownUrl, std::string_view absoluteUrl);

// Where the scheme and host part of a URL as written ends (the first '/', '?', '#' or '\\' after it). Text after
// it cannot change which host the URL names.
std::size_t hostPartEnd(std::string_view url);

// Decides which links of one page point to the own site and which leave the page's host. Links resolve
// against the document's base URL: the page's own URL, or its first <base href> once setBase is called.
class OwnSite {
public:
    // `alsoOwn`: other URLs of the user's (old domains, mirrors) whose links count as links to the own site.
    OwnSite(std::string_view ownUrl, std::string_view pageUrl, const std::vector<std::string>& alsoOwn = {});

    // The href of the document's first <base href>, resolved against the page URL; one that names no
    // http(s) URL leaves the base as it was.
    void setBase(std::string_view baseHref);
    const std::string& base() const;
    // The iconv name of the page's charset: browsers write a link's query in it. Empty for UTF-8.
    void setQueryCharset(std::string charset) { m_queryCharset = std::move(charset); }

    bool isOwnLink(std::string_view href) const { return matchOf(href) >= 0; }
    // Which own URL the href points to: 0 the own URL, 1... the alsoOwn ones in order; -1 none.
    int matchOf(std::string_view href) const;
    // Whether the href could be an own link once its character references are decoded: it names the own
    // host, or it is relative on a base of the own host. False means it is no own link whatever it holds.
    bool mayBeOwnLink(std::string_view href) const;
    bool isOutbound(std::string_view href) const;
    // The own URLs as they may stand anywhere in the page text (searched without case).
    const std::vector<std::string>& mentions() const { return m_mentions; }
    // Whether any own URL names a host: without one no link is own.
    bool hasTargets() const;

private:
    struct Target {
        SiteUrl url;
        bool root = true;
    };
    // The own URLs read for matching, and as they stand in page text.
    struct Targets {
        std::vector<Target> targets;
        std::vector<std::string> mentions;
    };
    static Targets targetsOf(std::string_view ownUrl, const std::vector<std::string>& alsoOwn);
    bool isTargetHost(std::string_view host) const;

    std::vector<Target> m_targets;  // the own URL first
    std::string m_pageHost;
    bool hasBase() const;

    mutable std::string m_base;  // absolute; empty when the page has no http(s) URL
    // A plain page URL not parsed yet: base() parses it into m_base when a link needs it.
    mutable std::string m_unparsedBase;
    std::string m_baseHost;  // folded
    std::vector<std::string> m_mentions;
    std::string m_queryCharset;
};
