#pragma once

#include <optional>
#include <string>
#include <string_view>

// A URL folded for "is this the same site": host in lower case without a leading "www.", port and user part
// dropped; path (with query and fragment) in lower case without trailing slashes. Lower case throughout
// because the own URL reaches the checker lower-cased, so the case of its path is already lost.
struct SiteUrl {
    std::string host;
    std::string path;
};

// http(s)://host/..., //host/... and, with allowBareHost, host/... as URL lists write it. A bare host needs a dot
// ("example.com", "www.example.com:8080/x") so that "mailto:..." or "page" are not taken for hosts.
std::optional<SiteUrl> parseSiteUrl(std::string_view url, bool allowBareHost);

// Folded host of a URL as above (bare hosts allowed); empty when it names none.
std::string siteHost(std::string_view url);

// Where the scheme and host part of a URL as written ends (the first '/', '?', '#' or '\\' after it). Text after
// it cannot change which host the URL names.
std::size_t hostPartEnd(std::string_view url);

// Decides which links of one page point to the own site and which leave the page's host.
class OwnSite {
public:
    OwnSite(std::string_view ownUrl, std::string_view pageUrl);

    bool isOwnLink(std::string_view href) const;
    // Whether the href could be an own link once its path is read exactly: it names the own host, or it is relative
    // on a page of the own site. False means it is no own link whatever its path holds.
    bool mayBeOwnLink(std::string_view href) const;
    bool isOutbound(std::string_view href) const;
    // The own URL as it may stand anywhere in the page text (searched without case).
    const std::string& mention() const { return m_mention; }
    // Lower-case host of the own site, empty when the own URL names none.
    const std::string& host() const { return m_own.host; }
    // Relative links count as own links only on a page of the own site itself.
    bool pageIsOwnSite() const { return m_pageIsOwn; }

private:
    bool pathMatches(std::string_view path) const;

    SiteUrl m_own;
    SiteUrl m_page;
    bool m_pageIsOwn = false;
    std::string m_pageFile;  // path of the page itself, set only when it is on the own site
    std::string m_mention;
};
