#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence.h"

// The partners of a links page: the sites the user's own page links to, to be checked for a link back.

// One site the page links to: the first link to it, resolved, and that link's anchor text.
struct PagePartner {
    std::string url;
    std::string anchorText;

    bool operator==(const PagePartner&) const = default;
};

// One partner a site (hosts folded as for the own site, "www." dropped), in page order; links to the
// page's own site are none.
std::vector<PagePartner> partnersOf(const std::vector<FoundLink>& links, std::string_view pageUrl);

// "scheme://host[:port]/" of a URL ("http://" when it names no scheme).
std::string siteRootOf(std::string_view url);

struct PageRead {
    std::vector<FoundLink> links;
    std::string error;  // why the page could not be read; empty when it was
};

// Reads a page through the check engine and returns its links. Blocks until the check ends: run it off
// the user-interface thread. The HTTP library must be started.
PageRead readPageLinks(const std::string& url, const std::string& userAgent);

// The partners of the page at `url` as list lines ("partner" a line), for the import.
std::string partnerLines(const std::vector<PagePartner>& partners);
