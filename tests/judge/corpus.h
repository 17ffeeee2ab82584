#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/judge/judge_pages.h"

// Helpers of the generated corpus. Pages live on two hosts the browser maps to 127.0.0.1: a partner's and the own
// site's (for links that only resolve to the own site on its own pages).
inline constexpr const char* kPartner = "http://www.partner.test@PORT@";
inline constexpr const char* kOwnSite = "http://www.mysite.test@PORT@";

// Own URLs for a partner page that links to the own site without a port.
std::vector<std::string> ownSiteUrls();

// A whole page: doctype, head, body.
std::string document(std::string_view head, std::string_view body);

// `utf8` in the named charset (an iconv name), for pages in legacy charsets.
std::string encoded(std::string_view utf8, const char* charset);

JudgePage htmlPage(std::string name, std::string url, std::string contentType, std::string body,
                   std::vector<std::string> ownUrls);

void addSyntheticPages(std::vector<JudgePage>& pages);
void addCharsetPages(std::vector<JudgePage>& pages);
void addShapedPages(std::vector<JudgePage>& pages);
