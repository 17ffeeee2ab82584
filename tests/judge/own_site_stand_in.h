#pragma once

#include <string_view>

// Stands in for the own-site matcher until evidence/site_url.h carries it: scheme, "www.", host case and a
// trailing slash folded; a site root matches every link to its host, else path (case kept) and query must match.
bool pointsToOwnSite(std::string_view ownUrl, std::string_view absoluteUrl);
